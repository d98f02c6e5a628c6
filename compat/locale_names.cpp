// The table covers the locales Excel workbooks are commonly written in. For
// each language its main locale comes first: it answers for a territory the
// table does not list.
#include "compat/locale_names.h"

#include <cctype>
#include <cstring>

namespace tq {
namespace {

struct LocaleId {
    const char* name;  // language_TERRITORY
    LCID lcid;
};

constexpr LocaleId kLocales[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009},
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007},
    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C},
    {"fr_LU", 0x140C}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_AR", 0x2C0A},
    {"es_CO", 0x240A}, {"es_CL", 0x340A}, {"it_IT", 0x0410}, {"it_CH", 0x0810},
    {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
    {"sv_SE", 0x041D}, {"sv_FI", 0x081D}, {"da_DK", 0x0406}, {"nb_NO", 0x0414},
    {"nn_NO", 0x0814}, {"fi_FI", 0x040B}, {"is_IS", 0x040F}, {"pl_PL", 0x0415},
    {"cs_CZ", 0x0405}, {"sk_SK", 0x041B}, {"hu_HU", 0x040E}, {"ro_RO", 0x0418},
    {"hr_HR", 0x041A}, {"sl_SI", 0x0424}, {"sr_RS", 0x281A}, {"bg_BG", 0x0402},
    {"ru_RU", 0x0419}, {"uk_UA", 0x0422}, {"be_BY", 0x0423}, {"et_EE", 0x0425},
    {"lv_LV", 0x0426}, {"lt_LT", 0x0427}, {"el_GR", 0x0408}, {"tr_TR", 0x041F},
    {"he_IL", 0x040D}, {"ar_SA", 0x0401}, {"ar_EG", 0x0C01}, {"fa_IR", 0x0429},
    {"hi_IN", 0x0439}, {"th_TH", 0x041E}, {"vi_VN", 0x042A}, {"id_ID", 0x0421},
    {"ms_MY", 0x043E}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"zh_CN", 0x0804},
    {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"ca_ES", 0x0403},
    {"eu_ES", 0x042D}, {"gl_ES", 0x0456},
};

// Splits off language and territory (lower / upper case forced), dropping
// ".charset" and "@modifier". False when the name has no usable language.
bool Normalize(const char* name, char language[4], char territory[4]) {
    size_t i = 0;
    size_t n = 0;
    for (; std::isalpha(static_cast<unsigned char>(name[i])); ++i) {
        if (n == 3) return false;
        language[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
    language[n] = '\0';
    if (n < 2) return false;
    n = 0;
    if (name[i] == '_' || name[i] == '-') {
        for (++i; std::isalpha(static_cast<unsigned char>(name[i])); ++i) {
            if (n == 3) return false;
            territory[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
        }
    }
    territory[n] = '\0';
    return name[i] == '\0' || name[i] == '.' || name[i] == '@';
}

bool SameLanguage(const char* tableName, const char* language) {
    const size_t n = std::strlen(language);
    return std::strncmp(tableName, language, n) == 0 && tableName[n] == '_';
}

}  // namespace

LCID LcidFromLocaleName(const char* name) {
    char language[4];
    char territory[4];
    if (!name || !Normalize(name, language, territory)) return kDefaultLcid;
    const LocaleId* languageMain = nullptr;
    for (const LocaleId& entry : kLocales) {
        if (!SameLanguage(entry.name, language)) continue;
        if (!languageMain) languageMain = &entry;
        if (std::strcmp(entry.name + std::strlen(language) + 1, territory) == 0) return entry.lcid;
    }
    return languageMain ? languageMain->lcid : kDefaultLcid;
}

}  // namespace tq
