// The enrollment request wipes the user's PIN when it goes (the worker lets
// it go when the enrollment has ended). Read back from the storage the
// request lived in: a PIN of a length that users type lives inside the
// string object. A longer one lives on the heap, which the string frees:
// WipeString, which the destructor calls, is shown on such a buffer in the
// shell's tests.
#include <gtest/gtest.h>

#include "object_storage.h"
#include "workerthread.h"

namespace {

TEST(EnrollContext, DestructorWipesThePin)
{
    veltaris_test::ObjectStorage<EnrollContext> storage;
    EnrollContext& request = storage.Make();
    request.email = "olivia.berg@veltaris.test";
    request.pin = "482913";
    ASSERT_TRUE(storage.Holds("482913"));
    storage.Destroy(request);
    EXPECT_FALSE(storage.Holds("482913"));
}

// Copies (the window's tests keep some) wipe their own PIN.
TEST(EnrollContext, CopyKeepsThePinUntilItGoes)
{
    EnrollContext original;
    original.pin = "731205";
    veltaris_test::ObjectStorage<EnrollContext> storage;
    EnrollContext& copy = storage.Make(original);
    EXPECT_EQ(copy.pin, "731205");
    storage.Destroy(copy);
    EXPECT_FALSE(storage.Holds("731205"));
    EXPECT_EQ(original.pin, "731205");
}

} // namespace
