/*
 * Checks three small containers: a linked list of name and value pairs, a list of named
 * configuration stores, and a fixed-size byte ring. The first two are searched by name from the
 * front, while the ring gives bytes back in the order they went in and reports full or empty with
 * -1.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/acf_list.h"
#include "core/assoc_array.h"
#include "core/byte_queue.h"
#include "core/section.h"
#include "tests/core/acf_test_util.h"

TEST(AssocArray, FirstPairWinsAndFoundTellsMissingFromEmpty) {
    AssocArray a;
    EXPECT_EQ(a.addPair("a", "1"), 1);
    EXPECT_EQ(a.addPair("b", ""), 1);
    // A repeated name is appended as a third pair, not merged, and lookups go on returning the
    // first.
    EXPECT_EQ(a.addPair("a", "3"), 1);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(std::string(a.get("a").c_str()), "1");
    EXPECT_EQ(a.found, 1);
    // The value is empty both for a stored empty string and for a missing name. Only found tells
    // them apart, and each get overwrites it, so read it straight after the call.
    String empty = a.get("b");
    EXPECT_EQ(a.found, 1);
    EXPECT_EQ(empty.length, 0);
    String missing = a.get(String("c"));
    EXPECT_EQ(a.found, 0);
    EXPECT_FALSE(missing.absent());
    EXPECT_EQ(missing.length, 0);

    a.put("a", "9");
    EXPECT_EQ(std::string(a.searchPair("a")->value.c_str()), "9");
    // From the first "a" two steps lead past "b" to the second "a", which put has left alone.
    EXPECT_EQ(std::string(a.searchPair("a")->next->next->value.c_str()), "3");
    // editPair changes only what exists and returns 0 otherwise, whereas put adds the missing
    // pair.
    EXPECT_EQ(a.editPair("c", "x"), 0);
    EXPECT_EQ(a.count, 3);
    a.put("c", "new");
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(std::string(a.get("c").c_str()), "new");
}

class AcfListTest : public acftest::WorkFolderTest {};

TEST_F(AcfListTest, AddsOnlyStoresThatRead) {
    testsupport::write_file(path("good.ini"), "[A]\r\nk=v\r\n\r\n");
    testsupport::write_file(path("none.ini"), "k=v\r\n");
    ACFList list;
    String n1("good"), p1("good.ini"), n2("bad"), p2("none.ini"), n3("empty"), p3("");
    acftest::captured([&] {
        EXPECT_EQ(list.addACF(n1, p1), 1);
        EXPECT_EQ(list.addACF(n2, p2), 0);
        EXPECT_EQ(list.addACF(n3, p3), 0);
    });
    IniSection mine;
    String n4("mine");
    EXPECT_EQ(list.addACF(n4, mine), 1);
    EXPECT_EQ(list.count, 2);
    ASSERT_NE(list.searchACF("good"), nullptr);
    EXPECT_EQ(std::string(list.searchACF("good")->acf->getFieldValue("A", "k").c_str()), "v");
    // The same address comes back, so the list refers to the caller's object and holds no copy.
    EXPECT_EQ(list.searchACF("mine")->acf, &mine);
    EXPECT_EQ(list.searchACF("bad"), nullptr);
    delete list.searchACF("good")->acf;  // the list does not own its stores
}

TEST(ByteQueue, HoldsAtMost511AndWraps) {
    QUEUE q;
    EXPECT_EQ(queue_init(&q), 0);
    EXPECT_TRUE(queue_empty(&q));
    EXPECT_EQ(queue_extract(&q), -1);
    EXPECT_EQ(queue_peek(&q), -1);
    for (int i = 0; i < 511; ++i) ASSERT_EQ(queue_insert(&q, i), 0) << i;
    EXPECT_TRUE(queue_full(&q));
    EXPECT_EQ(queue_status(&q), 511);
    EXPECT_EQ(queue_insert(&q, 1), -1);
    // The refused insert leaves the write index at 511. One more step would wrap it to 0, where
    // the read index still stands, and the queue would look empty.
    EXPECT_EQ(q.write, 511);
    EXPECT_EQ(queue_extract(&q), 0);
    EXPECT_EQ(queue_insert(&q, 300), 0);  // stores the low byte, 44
    EXPECT_EQ(q.write, 0);
    EXPECT_EQ(queue_status(&q), 511);
    // Only the low byte is kept, so the value 256 comes out as 0.
    for (int i = 1; i < 511; ++i) ASSERT_EQ(queue_extract(&q), i & 0xFF);
    EXPECT_EQ(queue_peek(&q), 44);
    EXPECT_EQ(queue_extract(&q), 44);
    EXPECT_TRUE(queue_empty(&q));
    // The byte comes back as 255, so stored data cannot be mistaken for the -1 of an empty queue.
    EXPECT_EQ(queue_insert(&q, -1), 0);
    EXPECT_EQ(queue_extract(&q), 255);
}
