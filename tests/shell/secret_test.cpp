// Wiping secrets from the program's memory. What a destructor wipes is read
// back from the storage the object lived in; a string's own buffer is read
// while the string is alive. (A buffer on the heap is freed by the string's
// destructor: reading it afterwards is not allowed, so that part is shown
// through WipeString, which the destructors call, on a living string.)
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "object_storage.h"
#include "secret.h"

namespace {

using veltaris::SecretText;
using veltaris_test::ObjectStorage;

// Short enough to live inside the string object (no heap buffer).
const char kShortPin[] = "k3x9q2m7w1z";
// Long enough to need a heap buffer.
const std::string kLongPin = "a PIN too long to fit in the string object 4829";

bool AllZero(const char* data, size_t size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

TEST(WipeBytes, ZeroesExactlyTheGivenBytes)
{
    char buffer[8] = {'s', 'e', 'c', 'r', 'e', 't', '!', '#'};
    veltaris::WipeBytes(buffer + 1, 6);
    EXPECT_EQ(buffer[0], 's');
    EXPECT_TRUE(AllZero(buffer + 1, 6));
    EXPECT_EQ(buffer[7], '#');
    veltaris::WipeBytes(buffer, 0);
    EXPECT_EQ(buffer[0], 's');
}

// The whole buffer, also what an earlier, longer value left past the end.
TEST(WipeString, WipesTheWholeBufferAndEmptiesTheText)
{
    for (const std::string& pin : {std::string(kShortPin), kLongPin}) {
        std::string text = pin;
        text.resize(3);
        const char* buffer = text.data();
        const size_t capacity = text.capacity();
        // Past the new end (and its terminating zero) the old value is still there.
        ASSERT_EQ(std::string(buffer + 4, pin.size() - 4), pin.substr(4));
        veltaris::WipeString(text);
        EXPECT_TRUE(text.empty());
        ASSERT_EQ(text.data(), buffer) << "the buffer must stay the string's";
        EXPECT_TRUE(AllZero(buffer, capacity)) << pin;
    }
}

TEST(SecretText, DestructorWipesTheText)
{
    ObjectStorage<SecretText> storage;
    SecretText& secret = storage.Make(std::string(kShortPin));
    EXPECT_EQ(secret.Text(), kShortPin);
    ASSERT_TRUE(storage.Holds(kShortPin));
    storage.Destroy(secret);
    EXPECT_FALSE(storage.Holds(kShortPin));
}

// A move copies a short text out of the source object: the source is wiped.
TEST(SecretText, TheTextItIsMadeOrMovedFromIsWiped)
{
    for (const std::string& pin : {std::string(kShortPin), kLongPin}) {
        std::string source = pin;
        SecretText secret(std::move(source));
        EXPECT_EQ(secret.Text(), pin);
        EXPECT_TRUE(AllZero(source.data(), source.capacity())) << pin;

        ObjectStorage<SecretText> storage;
        SecretText& moved = storage.Make(std::move(secret));
        EXPECT_EQ(moved.Text(), pin);
        EXPECT_TRUE(secret.Text().empty());
        EXPECT_TRUE(AllZero(secret.Text().data(), secret.Text().capacity())) << pin;

        SecretText assigned(std::string("old value"));
        assigned = std::move(moved);
        EXPECT_EQ(assigned.Text(), pin);
        EXPECT_TRUE(AllZero(moved.Text().data(), moved.Text().capacity())) << pin;
        storage.Destroy(moved);
    }
}

TEST(SecretText, ConvertsForTheModuleCalls)
{
    const SecretText secret{std::string(kShortPin)};
    const std::string& text = secret;
    EXPECT_EQ(&text, &secret.Text());
    EXPECT_TRUE(SecretText().Text().empty());
}

} // namespace
