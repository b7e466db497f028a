// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvik {
namespace {

// A small object with one property, one method returning what it is told, and one that fails.
class FakeObject final : public AutomationObject {
public:
    // Matches member names without regard to case, as the mixed-case calls below rely on. A Put on
    // Value with other than one argument falls through to the unknown-member failure, and Fail
    // fails for any kind of call.
    InvokeResult invoke(InvokeKind kind, std::string_view member,
                        std::span<const Variant> args) override {
        if (same_member(member, "Value")) {
            if (kind == InvokeKind::Put && args.size() == 1) {
                value_ = args[0];
                return InvokeResult::success();
            }
            if (kind == InvokeKind::Get) {
                return InvokeResult::success(value_);
            }
        }
        if (same_member(member, "Echo") && kind == InvokeKind::Call && args.size() == 1) {
            return InvokeResult::success(args[0]);
        }
        if (same_member(member, "Fail")) {
            return InvokeResult::failure("it failed on purpose");
        }
        return InvokeResult::failure("unknown member");
    }

private:
    // Starts as a default Variant, the empty value, until something is put.
    Variant value_;
};

class AutomationTest : public ::testing::Test {
protected:
    // Registered before every test and removed after it, so a test that removes the ProgId itself
    // does not affect the others.
    void SetUp() override {
        register_prog_id("Test.Fake", [] { return std::make_shared<FakeObject>(); });
    }
    void TearDown() override { unregister_prog_id("Test.Fake"); }
};

TEST_F(AutomationTest, CreatesByProgIdIgnoringCaseAndDrivesMembersByName) {
    ObjectRef obj;
    ASSERT_TRUE(create_object(obj, "test.FAKE"));
    ASSERT_FALSE(is_empty(obj));
    // The text is stored as raw bytes: to_text gives the same bytes back, while to_qstring
    // converts them to Unicode.
    put_property(obj, "value", Variant::from_text("\xD6\xD0\xCE\xC4")); // 中文 in GB18030
    EXPECT_EQ(to_text(get_property(obj, "VALUE")), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(to_qstring(get_property(obj, "Value")), QStringLiteral("中文"));
    EXPECT_TRUE(last_error().empty());

    // The copy refers to the same object; release empties only `obj`.
    ObjectRef copy = obj;
    release(obj);
    EXPECT_TRUE(is_empty(obj));
    EXPECT_EQ(to_text(get_property(copy, "Value")), "\xD6\xD0\xCE\xC4")
        << "a copied reference keeps the object alive";
}

TEST_F(AutomationTest, FailuresGiveEmptyValuesAndALastErrorThatASuccessClears) {
    ObjectRef obj;
    ASSERT_TRUE(create_object(obj, "Test.Fake"));

    // An unknown member makes the call fail, and converting the failed result gives empty text.
    EXPECT_EQ(to_text(call_method(obj, "NoSuchMember")), "");
    EXPECT_FALSE(last_error().empty());

    // A successful call clears the error left by the failed one.
    call_method(obj, "Echo", {Variant(1)});
    EXPECT_TRUE(last_error().empty());

    EXPECT_EQ(to_real(call_method(obj, "Fail")), 0);
    EXPECT_EQ(last_error(), "it failed on purpose");

    // An empty reference fails any member access, reading as false.
    ObjectRef empty;
    EXPECT_FALSE(to_logical(get_property(empty, "Value")));
    EXPECT_FALSE(last_error().empty());

    // A successful call whose result has no reading of the wanted type.
    call_method(obj, "Echo", {Variant(1)});
    // The preceding Echo cleared the error, so this error comes only from text "abc" having no
    // numeric reading.
    EXPECT_EQ(to_real(call_method(obj, "Echo", {Variant::from_text("abc")})), 0);
    EXPECT_FALSE(last_error().empty());
    // An integer has no object reading, so the conversion yields an empty reference and sets the
    // error.
    EXPECT_TRUE(is_empty(to_object(call_method(obj, "Echo", {Variant(3)}))));
    EXPECT_FALSE(last_error().empty());
}

TEST_F(AutomationTest, AProgIdThatCannotBeCreatedLeavesTheReferenceEmpty) {
    ObjectRef obj;
    EXPECT_FALSE(create_object(obj, "No.Such.Object"));
    EXPECT_TRUE(is_empty(obj));
    EXPECT_FALSE(last_error().empty());

    {
        // The guard removes the factory for its scope only and restores it when the block ends.
        ScopedProgIdRemoval removed("Test.Fake");
        EXPECT_FALSE(create_object(obj, "Test.Fake"));
    }
    EXPECT_TRUE(create_object(obj, "Test.Fake")) << "the guard puts the factory back";

    // A factory that returns an empty reference counts as a failed creation, and it also empties
    // `obj`, which the previous call had filled.
    register_prog_id("Test.Null", [] { return ObjectRef(); });
    EXPECT_FALSE(create_object(obj, "Test.Null"));
    EXPECT_TRUE(is_empty(obj));
    unregister_prog_id("Test.Null");
}

// Holds one value with, for text, real and logical, the expected result and whether the last error
// stays empty.
struct ConversionCase {
    const char* name;
    Variant value;
    bool text_ok;
    Text text;
    bool real_ok;
    double real;
    bool logical_ok;
    bool logical;
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, FollowsTheStandardConversions) {
    const ConversionCase& c = GetParam();

    // Clearing before each conversion means each check sees only the error of the conversion it
    // follows.
    clear_last_error();
    EXPECT_EQ(to_text(c.value), c.text);
    EXPECT_EQ(last_error().empty(), c.text_ok);

    clear_last_error();
    EXPECT_DOUBLE_EQ(to_real(c.value), c.real);
    EXPECT_EQ(last_error().empty(), c.real_ok);

    clear_last_error();
    EXPECT_EQ(to_logical(c.value), c.logical);
    EXPECT_EQ(last_error().empty(), c.logical_ok);
}

// For example true reads as -1 and "True", and " 12.5 " reads as 12.5 despite the spaces. "TRUE"
// is a logical but not a number, and the empty value converts without error where null fails all
// three. The case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Variants, ConversionTest,
    ::testing::Values(
        ConversionCase{"empty", Variant(), true, "", true, 0, true, false},
        ConversionCase{"null", Variant::null(), false, "", false, 0, false, false},
        ConversionCase{"true", Variant(true), true, "True", true, -1, true, true},
        ConversionCase{"false", Variant(false), true, "False", true, 0, true, false},
        ConversionCase{"int", Variant(std::int32_t{-42}), true, "-42", true, -42, true, true},
        ConversionCase{"zero", Variant(0.0), true, "0", true, 0, true, false},
        ConversionCase{"third", Variant(1.0 / 3), true, "0.333333333333333", true, 1.0 / 3, true,
                       true},
        ConversionCase{"numeric_text", Variant::from_text(" 12.5 "), true, " 12.5 ", true, 12.5,
                       true, true},
        ConversionCase{"true_text", Variant::from_text("TRUE"), true, "TRUE", false, 0, true, true},
        ConversionCase{"plain_text", Variant::from_text("Alice"), true, "Alice", false, 0, false,
                       false},
        ConversionCase{"empty_text", Variant::from_text(""), true, "", false, 0, false, false},
        ConversionCase{"bytes", Variant(Bytes{1, 2}), false, "", false, 0, false, false}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

// The fraction is cut toward zero, 12.9 giving 12 and -2.7 giving -2; 1e12 and NaN have no integer
// reading and give 0 with an error.
TEST(AutomationIntegerTest, DropsTheFractionAndRejectsWhatDoesNotFit) {
    clear_last_error();
    EXPECT_EQ(to_integer(Variant(12.9)), 12);
    EXPECT_EQ(to_integer(Variant(-2.7)), -2);
    EXPECT_TRUE(last_error().empty());
    EXPECT_EQ(to_integer(Variant(1e12)), 0);
    EXPECT_FALSE(last_error().empty());
    // Without this clear, the NaN check would pass on the error left by 1e12.
    clear_last_error();
    EXPECT_EQ(to_integer(Variant(std::nan(""))), 0);
    EXPECT_FALSE(last_error().empty());
}

TEST(AutomationBytesTest, ByteArraysPassUnchanged) {
    // The zero byte and 0xFF are kept, and the length comes from the vector rather than a
    // terminator.
    const Bytes with_zero{'a', 0, 'b', 0xFF};
    EXPECT_EQ(to_bytes(Variant(with_zero)), with_zero);
    EXPECT_TRUE(to_bytes(Variant()).empty());
}

TEST(AutomationBytesTest, SharedBytesAreMovedOutOnlyFromTheirLastHolder) {
    auto body = std::make_shared<Bytes>(Bytes{1, 2, 3});
    // The buffer's address is kept to show later that the last holder's bytes were taken without a
    // copy.
    const unsigned char* storage = body->data();

    {
        // `body` still holds the same bytes here, so converting the moved variant must copy them
        // rather than empty the shared body.
        Variant handed_out(body); // the object keeps `body`, a response body it can read again
        EXPECT_EQ(to_bytes(std::move(handed_out)), (Bytes{1, 2, 3}));
        EXPECT_EQ(*body, (Bytes{1, 2, 3})) << "a shared body is copied, never taken";
    }

    // Once moved in, the variant is the bytes' only holder, so to_bytes can hand over the buffer
    // itself.
    Variant last(std::move(body));
    const Bytes taken = to_bytes(std::move(last));
    EXPECT_EQ(taken, (Bytes{1, 2, 3}));
    EXPECT_EQ(taken.data(), storage) << "the last holder gives its bytes up without a copy";
}

TEST(ComCounterTest, IsPerThreadAndNeverNegative) {
    // The depth may already be above 0 if this thread initialized earlier, so the checks are made
    // relative to `start`.
    const int start = co_initialize_depth();
    co_initialize();
    co_initialize();
    EXPECT_EQ(co_initialize_depth(), start + 2);
    co_uninitialize();
    co_uninitialize();
    EXPECT_EQ(co_initialize_depth(), start);
    // This loop runs start plus one times, one more than the depth, so the last call checks that
    // the count stops at 0.
    for (int i = 0; i <= start; ++i) {
        co_uninitialize();
    }
    EXPECT_EQ(co_initialize_depth(), 0);
}

} // namespace
} // namespace zorvik
