/*
 * Pins down how the growable arrays behave for a caller and, through Probe, how many slots they
 * hold. Growth brings the slots to the written index plus ten, SetSize changes only the
 * reservation, and reads outside the elements give an empty string, 0 or null. Ownership differs
 * by type: string arrays copy their text, whereas the pointer array keeps the caller's pointers
 * and its RemoveAll leaves the objects alive.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "tarquell/TQ_CArray.h"

namespace {

// Exposes the capacity so that tests can see the growth rule.
template <typename Array, int SlotSize>
struct Probe : Array {
    // SlotSize must equal the real element size, or the division gives a wrong count; 40 bytes of
    // 4-byte elements are 10 slots.
    int Slots() const { return this->m_nAllocBytes / SlotSize; }
};

using StringProbe = Probe<TQ_CStringArray, sizeof(void*)>;
using WordProbe = Probe<TQ_CWordArray, 2>;
using DWordProbe = Probe<TQ_CDWordArray, 4>;
using PtrProbe = Probe<TQ_CPtrArray, sizeof(void*)>;

struct Plain {
    int value;
};

}  // namespace

TEST(CArray, NewArraysAreEmpty) {
    TQ_CArray base;
    EXPECT_EQ(base.GetSize(), 0);
    base.Add();
    base.RemoveAll();
    EXPECT_EQ(base.GetSize(), 0);
    TQ_CStringArray strings;
    EXPECT_EQ(strings.GetSize(), 0);
    EXPECT_EQ(strings.GetUpperBound(), -1);
}

TEST(CStringArray, GrowsToIndexPlusTenAndKeepsElements) {
    StringProbe a;
    TQ_CString items[11];
    for (int i = 0; i < 11; ++i) items[i].Format("s%d", i);
    for (int i = 0; i < 10; ++i) a.Add(items[i]);
    // The first add, at index 0, makes 0 + 10 slots; index 10 is the first that does not fit and
    // gives 10 + 10.
    EXPECT_EQ(a.Slots(), 10);
    a.Add(items[10]);
    EXPECT_EQ(a.Slots(), 20);
    EXPECT_EQ(a.GetSize(), 11);
    EXPECT_EQ(a.GetUpperBound(), 10);
    for (int i = 0; i < 11; ++i) EXPECT_STREQ(a.GetAt(i), items[i]) << i;
}

TEST(CStringArray, SetAtGrowLeavesGapsEmpty) {
    StringProbe a;
    a.SetAtGrow(3, TQ_CString("three"));
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a.Slots(), 13);
    // Index 1 was skipped by the write to 3. The local object keeps the pointer valid across both
    // checks.
    TQ_CString gap = a.GetAt(1);
    ASSERT_NE(static_cast<const char*>(gap), nullptr);
    EXPECT_STREQ(gap, "");
    a.SetAtGrow(3, TQ_CString("again"));  // the first string is released (sanitizer build)
    EXPECT_STREQ(a.GetAt(3), "again");
    a.SetAtGrow(1, TQ_CString("one"));
    EXPECT_EQ(a.GetSize(), 4);
    a.SetAtGrow(-1, TQ_CString("ignored"));
    EXPECT_EQ(a.GetSize(), 4);
    for (int i : {-1, 4, 100}) EXPECT_STREQ(a.GetAt(i), "") << i;
}

// The byte-range form stores exactly the bytes given, grows and replaces
// like the string form, and ignores a negative index.
TEST(CStringArray, SetAtGrowFromBytes) {
    StringProbe a;
    // There is no terminator here and the fourth byte is 'c', so the NUL found at text[3] shows
    // that the array adds its own after the three bytes.
    const char raw[] = {'a', '\0', 'b', 'c'};
    a.SetAtGrow(2, raw, 3);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.Slots(), 12);
    int length = -1;
    const char* text = a.GetText(2, &length);
    ASSERT_EQ(length, 3);
    // Compared by length, since EXPECT_STREQ would stop at the inner NUL.
    EXPECT_EQ(std::string(text, 3), std::string("a\0b", 3));
    EXPECT_EQ(text[3], '\0');
    a.SetAtGrow(2, "longer text", 6);  // the first string is released (sanitizer build)
    EXPECT_STREQ(a.GetAt(2), "longer");
    a.SetAtGrow(0, "", 0);
    EXPECT_STREQ(a.GetText(0), "");
    a.SetAtGrow(-1, "x", 1);
    EXPECT_EQ(a.GetSize(), 3);
}

TEST(CStringArray, GetTextGivesStoredBytesWithoutCopy) {
    TQ_CStringArray a;
    const char raw[] = {'x', '\0', 'y'};
    TQ_CString s(raw, 3);
    a.Add(s);
    a.SetAtGrow(2, TQ_CString("z"));
    int length = -1;
    const char* text = a.GetText(0, &length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(text, 3), std::string(raw, 3));
    EXPECT_EQ(a.GetText(0), a.GetText(0));  // the same stored buffer every time
    // Covers a negative index, the gap left at 1 by the write to 2, and one past the end.
    // Resetting length to -1 shows that each call writes the 0.
    for (int i : {-1, 1, 3}) {
        length = -1;
        EXPECT_STREQ(a.GetText(i, &length), "") << i;
        EXPECT_EQ(length, 0) << i;
    }
    EXPECT_STREQ(a.GetText(5, nullptr), "");
}

TEST(CStringArray, SetSizeReservesWithoutChangingCount) {
    StringProbe a;
    a.SetSize(50, 0);
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.Slots(), 50);
    TQ_CString s("v");
    for (int i = 0; i < 50; ++i) a.Add(s);
    EXPECT_EQ(a.Slots(), 50);
    a.SetSize(10, 0);  // never fewer slots than elements
    EXPECT_EQ(a.Slots(), 50);
    EXPECT_EQ(a.GetSize(), 50);
    EXPECT_STREQ(a.GetAt(49), "v");
}

TEST(CStringArray, RemoveAllStartsAfresh) {
    StringProbe a;
    TQ_CString s("v");
    a.Add(s);
    // Forces far more than ten slots, so the 10 seen after RemoveAll must come from a new
    // allocation.
    a.SetAtGrow(30, s);
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.Slots(), 0);
    a.Add(s);
    EXPECT_EQ(a.Slots(), 10);
    EXPECT_STREQ(a.GetAt(0), "v");
}

TEST(CStringArray, CopiesAreDeep) {
    TQ_CStringArray a;
    TQ_CString s("first");
    a.Add(s);
    a.SetAtGrow(4, TQ_CString("fifth"));
    TQ_CStringArray b(a);
    // Changed after the copy was made, so b still holding "first" proves that the two share no
    // text.
    a.SetAtGrow(0, TQ_CString("changed"));
    EXPECT_STREQ(b.GetAt(0), "first");
    EXPECT_STREQ(b.GetAt(4), "fifth");
    EXPECT_EQ(b.GetSize(), 5);
    EXPECT_NE(a.GetText(4), b.GetText(4));
    TQ_CStringArray c;
    c.Add(s);
    c = a;
    EXPECT_STREQ(c.GetAt(0), "changed");
    // Makes source and target the same array: an assignment that released its strings before
    // copying them would lose them here.
    TQ_CStringArray& alias = c;
    c = alias;
    EXPECT_STREQ(c.GetAt(4), "fifth");
    TQ_CStringArray empty;
    c = empty;
    EXPECT_EQ(c.GetSize(), 0);
}

TEST(CWordArray, SetAtGrowAndNeutralReads) {
    WordProbe w;
    w.SetAtGrow(5, 0xBEEF);
    EXPECT_EQ(w.GetSize(), 6);
    EXPECT_EQ(w.Slots(), 15);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.GetAt(i), 0) << i;
    EXPECT_EQ(w.GetAt(5), 0xBEEF);
    EXPECT_EQ(w.GetAt(6), 0);
    EXPECT_EQ(w.GetAt(-1), 0);
    w.SetAtGrow(-3, 1);
    EXPECT_EQ(w.GetSize(), 6);
    // Index 100 lies far beyond the 15 slots, so the buffer grows to 110 and the value at 5 has to
    // survive the move.
    w.SetAtGrow(100, 7);
    EXPECT_EQ(w.Slots(), 110);
    EXPECT_EQ(w.GetAt(5), 0xBEEF);
    w.RemoveAll();
    EXPECT_EQ(w.GetSize(), 0);
    EXPECT_EQ(w.GetAt(5), 0);
    w.SetAtGrow(0, 9);
    EXPECT_EQ(w.Slots(), 10);
}

TEST(CDWordArray, SetAtGrowCopyAndHugeIndex) {
    DWordProbe d;
    d.SetAtGrow(2, 0xFFFFFFFFu);
    d.SetAtGrow(0, 1);
    EXPECT_EQ(d.GetSize(), 3);
    EXPECT_EQ(d.GetAt(2), 0xFFFFFFFFu);
    TQ_CDWordArray copy(d);
    d.SetAtGrow(2, 5);
    EXPECT_EQ(copy.GetAt(2), 0xFFFFFFFFu);
    TQ_CDWordArray assigned;
    assigned = d;
    EXPECT_EQ(assigned.GetAt(2), 5u);
    // A buffer beyond the 32-bit capacity fails cleanly and keeps the array.
    EXPECT_THROW(d.SetAtGrow(0x7FFFFFF0, 1), std::bad_alloc);
    // The index fits an int but its buffer does not: (2147483632 + 10) * 4 is about 8.6 billion
    // bytes. The array keeps its 3 elements and 2 + 10 slots.
    EXPECT_EQ(d.GetSize(), 3);
    EXPECT_EQ(d.Slots(), 12);
    EXPECT_EQ(d.GetAt(0), 1u);
}

TEST(CPtrArray, AddGetSetSizeAndOwnership) {
    PtrProbe p;
    Plain* kept = new Plain{1};
    for (int i = 0; i < 11; ++i) p.Add(i == 0 ? kept : new Plain{i});
    p.Add(nullptr);
    EXPECT_EQ(p.GetSize(), 12);
    EXPECT_EQ(p.Slots(), 20);
    EXPECT_EQ(p.GetAt(0), kept);
    // A stored null and an index past the end read alike; only GetSize tells them apart.
    EXPECT_EQ(p.GetAt(11), nullptr);
    EXPECT_EQ(p.GetAt(12), nullptr);
    EXPECT_EQ(p.GetAt(-1), nullptr);
    p.SetSize(40, 0);
    EXPECT_EQ(p.Slots(), 40);
    EXPECT_EQ(p.GetSize(), 12);
    // A request below the count is raised to it: 2 becomes 12, which drops the 28 spare slots but
    // no element.
    p.SetSize(2, 0);
    EXPECT_EQ(p.Slots(), 12);
    // The destructor frees what remains (the sanitizer build checks for leaks).
}

TEST(CPtrArray, RemoveAllLeavesObjectsWithTheCaller) {
    Plain* objects[3] = {new Plain{1}, new Plain{2}, new Plain{3}};
    {
        PtrProbe p;
        for (Plain* o : objects) p.Add(o);
        p.RemoveAll();
        EXPECT_EQ(p.GetSize(), 0);
        EXPECT_EQ(p.Slots(), 0);
        p.Add(objects[0]);
        EXPECT_EQ(p.Slots(), 10);
        // Empties p before its destructor runs, which would otherwise free objects[0] ahead of the
        // delete loop below.
        p.RemoveAll();
    }
    EXPECT_EQ(objects[2]->value, 3);
    for (Plain* o : objects) delete o;
}
