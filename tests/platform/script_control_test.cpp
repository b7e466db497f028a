// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zorvik {
namespace {

// Fixture that creates a fresh control before each test; the helpers discard nothing but their
// return value, so failures show only through last_error(), which the tests read right after each
// call.
class ScriptControlTest : public ::testing::Test {
protected:
    // ASSERT stops the test here, so no case ever calls a method on a control that failed to be
    // created.
    void SetUp() override { ASSERT_TRUE(create_object(control, "ScriptControl")); }

    Variant eval(const std::string& code) {
        return call_method(control, "Eval", {Variant::from_text(code)});
    }
    // The first element of args names the global procedure to call and any further elements become
    // its arguments, as the Run cases below show.
    Variant run(const VariantList& args) { return call_method(control, "Run", args); }
    // AddCode's result is dropped; callers check last_error() to see whether the code was
    // accepted.
    void add_code(const std::string& code) {
        call_method(control, "AddCode", {Variant::from_text(code)});
    }

    ObjectRef control;
};

TEST_F(ScriptControlTest, EvalResultsBecomeVariantsOfTheirKind) {
    using Kind = Variant::Kind;
    struct Case {
        const char* expression;
        Kind kind;
    };
    // 2147483648 is one past the largest 32-bit integer, so it crosses as a Double, while
    // -2147483648 still fits and stays an Int; -0 must stay a Double because an Int cannot carry
    // the sign, and 0 / 0 gives a Double as well.
    const Case cases[] = {
        {"undefined", Kind::Empty}, {"null", Kind::Null},
        {"1 < 2", Kind::Bool},      {"40 + 2", Kind::Int},
        {"-2147483648", Kind::Int}, {"2147483648", Kind::Double}, // beyond 32 bits
        {"0.5", Kind::Double},      {"-0", Kind::Double},         // keeps its sign
        {"0 / 0", Kind::Double},    {"'x' + 1", Kind::String},
    };
    for (const Case& c : cases) {
        const Variant v = eval(c.expression);
        EXPECT_TRUE(last_error().empty()) << c.expression << ": " << last_error();
        EXPECT_EQ(v.kind(), c.kind) << c.expression;
    }
    // The kind checks alone do not prove the values, so three results are also read back,
    // including the sign bit of negative zero, which compares equal to plain zero.
    EXPECT_EQ(eval("40 + 2").as_int(), 42);
    EXPECT_TRUE(std::signbit(eval("-0").as_double()));
    EXPECT_EQ(eval("'x' + 1").as_string(), QStringLiteral("x1"));
}

TEST_F(ScriptControlTest, ObjectResultsFailInsteadOfLeakingEngineValues) {
    // Arrays, plain objects, functions and Error instances must each give an empty Variant
    // together with an error.
    for (const char* expression : {"[1, 2]", "({a: 1})", "(function () {})", "new Error('x')"}) {
        const Variant v = eval(expression);
        EXPECT_TRUE(v.is_empty()) << expression;
        EXPECT_FALSE(last_error().empty()) << expression;
    }
}

TEST_F(ScriptControlTest, TextCrossesAsUnicode) {
    // 中文 in GB18030, and U+1F600 as its four-byte GB18030 sequence
    EXPECT_EQ(to_integer(eval("'\xD6\xD0\xCE\xC4'.length")), 2);
    // The same check in the other direction: the two code points built in script come back as the
    // same bytes as the literal above.
    EXPECT_EQ(to_text(eval("String.fromCharCode(0x4E2D, 0x6587)")), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(to_text(eval("'\x94\x39\xFC\x36'.codePointAt(0).toString(16)")), "1f600");
}

TEST_F(ScriptControlTest, AddCodeAndExecuteStatementRunAtGlobalScopeAndGiveNoValue) {
    add_code("var base = 40; function plus(a, b) { return Number(a) + Number(b) }");
    EXPECT_TRUE(last_error().empty()) << last_error();
    // Although the statement ends with the expression base, ExecuteStatement still returns Empty,
    // unlike Eval.
    const Variant none =
        call_method(control, "ExecuteStatement", {Variant::from_text("base = base + 1; base")});
    EXPECT_TRUE(last_error().empty()) << last_error();
    EXPECT_TRUE(none.is_empty());
    // base went from 40 to 41 in the statement, and plus adds 1 to give 42, so globals and
    // functions from AddCode stay visible to later calls.
    EXPECT_EQ(to_integer(eval("plus(base, 1)")), 42);
}

TEST_F(ScriptControlTest, ScriptErrorsFailTheCallWithTheEngineMessage) {
    struct Case {
        const char* member;
        const char* code;
        const char* message_part;
    };
    const Case cases[] = {
        {"Eval", "1 +", "SyntaxError"},
        {"Eval", "no_such_name.x", "no_such_name"},
        {"AddCode", "throw new TypeError('bad thing')", "bad thing"},
        {"ExecuteStatement", "throw 42", "42"}, // a thrown value that is not an Error
        {"Eval", "throw { toString: function () { return 'custom' } }", "custom"},
    };
    for (const Case& c : cases) {
        const Variant v = call_method(control, c.member, {Variant::from_text(c.code)});
        EXPECT_TRUE(v.is_empty()) << c.code;
        EXPECT_NE(last_error().find(c.message_part), Text::npos)
            << c.code << " gave: " << last_error();
        // A successful Eval after each failure shows that the error does not outlive the call that
        // caused it, so one case cannot mask the next.
        eval("1");
        EXPECT_TRUE(last_error().empty()) << "a following success clears the error";
    }
}

TEST_F(ScriptControlTest, RunCallsGlobalProceduresWithTheGivenArguments) {
    // The script defines a procedure that reports the typeof of each argument, one that always
    // throws, and a global that cannot be called, so that Run's lookup and argument passing can
    // both be checked.
    add_code("function kinds() { var k = []; for (var i = 0; i < arguments.length; i++) "
             "k.push(typeof arguments[i]); return k.join(',') }"
             "function fails(x) { throw 'failed with ' + x }"
             "var not_a_function = 3");
    struct Case {
        VariantList args;
        const char* expected;
    };
    // Built-in globals can be run as well: encodeURIComponent escapes the space and the ampersand,
    // while encodeURI escapes only the space. An int32 arrives as number, a bool as boolean, a
    // null Variant as object and an empty Variant as undefined.
    const Case cases[] = {
        {{QStringLiteral("encodeURIComponent"), QStringLiteral("a b&c")}, "a%20b%26c"},
        {{QStringLiteral("encodeURI"), QStringLiteral("a b&c")}, "a%20b&c"},
        {{QStringLiteral("kinds"), QStringLiteral("x"), QStringLiteral("y")}, "string,string"},
        {{QStringLiteral("kinds")}, ""},
        {{QStringLiteral("kinds"), std::int32_t{1}, true, Variant::null(), Variant()},
         "number,boolean,object,undefined"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_text(run(c.args)), c.expected) << c.expected;
        EXPECT_TRUE(last_error().empty()) << last_error();
    }

    // Run must fail for an unknown name, for a global that is not a function, for an empty
    // argument list with no procedure name, and for a procedure that throws.
    const VariantList failing[] = {
        {QStringLiteral("no_such_procedure")},
        {QStringLiteral("not_a_function")},
        {},
        {QStringLiteral("fails"), QStringLiteral("x")},
    };
    for (const VariantList& args : failing) {
        EXPECT_TRUE(run(args).is_empty());
        EXPECT_FALSE(last_error().empty());
    }
    // The throwing procedure is run again on its own to check that the thrown string, with its
    // argument, reaches the error message.
    run({QStringLiteral("fails"), QStringLiteral("x")});
    EXPECT_NE(last_error().find("failed with x"), Text::npos) << last_error();
}

TEST_F(ScriptControlTest, ResetGivesAFreshEngineAndKeepsTheSettings) {
    // Timeout is changed before Reset so the test can tell that settings survive while script
    // globals do not.
    put_property(control, "Timeout", std::int32_t{5000});
    add_code("var kept = 1");
    call_method(control, "Reset");
    EXPECT_TRUE(last_error().empty());
    EXPECT_EQ(to_text(eval("typeof kept")), "undefined");
    EXPECT_EQ(to_integer(get_property(control, "Timeout")), 5000);
    EXPECT_EQ(to_text(get_property(control, "Language")), "JScript");
}

TEST_F(ScriptControlTest, PropertiesReadBackWhatWasWrittenAndRefuseNonsense) {
    EXPECT_EQ(to_text(get_property(control, "Language")), "JScript");
    // Defaults of a newly created control.
    EXPECT_EQ(to_integer(get_property(control, "Timeout")), 10000);
    EXPECT_EQ(to_integer(get_property(control, "State")), 0);
    EXPECT_TRUE(to_logical(get_property(control, "AllowUI")));
    EXPECT_EQ(to_integer(get_property(control, "SitehWnd")), 0);

    struct Case {
        const char* property;
        Variant written;
        bool accepted;
        const char* read_back;
    };
    // A refused write leaves the earlier value in place: "vbs" is refused for Language, "soon" for
    // Timeout and 2 for State. "jscript" is accepted and reads back as it was written, and false
    // reads back as the text "False".
    const Case cases[] = {
        {"Language", QStringLiteral("JavaScript"), true, "JavaScript"},
        {"Language", QStringLiteral("vbs"), false, "JavaScript"}, // not hosted: unchanged
        {"Language", QStringLiteral("jscript"), true, "jscript"},
        {"Timeout", std::int32_t{-1}, true, "-1"},
        {"Timeout", QStringLiteral("soon"), false, "-1"},
        {"State", std::int32_t{1}, true, "1"},
        {"State", std::int32_t{2}, false, "1"},
        {"AllowUI", false, true, "False"},
        {"SitehWnd", std::int32_t{4242}, true, "4242"},
    };
    for (const Case& c : cases) {
        put_property(control, c.property, c.written);
        EXPECT_EQ(last_error().empty(), c.accepted) << c.property << " " << c.read_back;
        EXPECT_EQ(to_text(get_property(control, c.property)), c.read_back) << c.property;
    }
    // Changing the Language name between accepted spellings does not stop evaluation.
    EXPECT_EQ(to_integer(eval("6 * 7")), 42) << "code still runs as JavaScript";

    // Unknown members set last_error() instead of ending the test.
    get_property(control, "NoSuchProperty");
    EXPECT_FALSE(last_error().empty());
    call_method(control, "NoSuchMethod");
    EXPECT_FALSE(last_error().empty());
}

TEST_F(ScriptControlTest, EachControlHasItsOwnEngine) {
    ObjectRef other;
    // This control is created under a longer name but still gets a separate engine, so a global
    // added to control is undefined in it.
    ASSERT_TRUE(create_object(other, "MSScriptControl.ScriptControl"));
    add_code("var mine = 1");
    EXPECT_EQ(to_text(call_method(other, "Eval", {Variant::from_text("typeof mine")})),
              "undefined");
}

// A script that never ends is stopped by the time-out, and the engine works afterwards.
// Without enforcement these cases hang until the test runner gives up.
struct JsonSize final {
    // Label shown through SCOPED_TRACE.
    const char* what;
    std::string text_expression; // builds the JSON text in the script
    // Whether JSON.parse is expected to succeed on the built text.
    bool parses;
};

// The engine keeps an array's elements on its own stack while it parses: some half a million
// overflowed it and ended the process. Such a text is refused with an error instead; large
// texts of other shapes still parse.
TEST_F(ScriptControlTest, JsonParseRefusesArraysTheEngineCannotHold) {
    // new Array(n).join('1,') yields n - 1 copies of "1,", and the final '1]' makes n elements;
    // for n = 3 the text is "[1,1,1]". Two arrays of 200000 parse because the limit is per array,
    // an object with 260000 members is not limited, and commas inside a string are not separators.
    const JsonSize cases[] = {
        {"600000 elements", "'[' + new Array(600000).join('1,') + '1]'", false},
        {"600000 nested arrays", "'[' + new Array(600000).join('[],') + '[]]'", false},
        {"deep inside an object", "'{\"a\":{\"b\":[' + new Array(300000).join('1,') + '1]}}'",
         false},
        {"200000 elements", "'[' + new Array(200000).join('1,') + '1]'", true},
        {"two arrays of 200000",
         "'[[' + new Array(200000).join('1,') + '1],[' + "
         "new Array(200000).join('1,') + '1]]'",
         true},
        {"more members than the array limit",
         "'{' + Array.from({length: 260000}, (v, i) => '\"k' + i + '\":1').join(',') + '}'", true},
        {"commas inside strings", "'[\"' + new Array(600000).join(',') + '\"]'", true},
    };
    // Large texts take their time on a busy machine; only the outcome counts here.
    put_property(control, "Timeout", Variant(std::int32_t{-1}));
    for (const JsonSize& c : cases) {
        SCOPED_TRACE(c.what);
        // typeof keeps the result a string, so the parsed object never has to cross back, since
        // object results fail on their own; a refused text gives Empty, which reads as "".
        const Variant parsed = eval("typeof JSON.parse(" + c.text_expression + ")");
        EXPECT_EQ(last_error().empty(), c.parses) << last_error();
        EXPECT_EQ(to_text(parsed), c.parses ? "object" : "");
    }
}

TEST_F(ScriptControlTest, TimeoutStopsRunawayScripts) {
    put_property(control, "Timeout", std::int32_t{200});
    // stubborn catches inside its loop, so the stop must be something that script cannot catch.
    add_code("function spin() { for (;;) {} }"
             "function stubborn() { for (;;) { try { for (;;) {} } catch (e) {} } }");
    const char* runaway[] = {
        "while (true) {}", "stubborn()",
        "throw { toString: function () { for (;;) {} } }", // its message is script, too
    };
    for (const char* code : runaway) {
        EXPECT_TRUE(eval(code).is_empty()) << code;
        EXPECT_NE(last_error().find("time-out"), Text::npos) << code << ": " << last_error();
        // After each stopped script a plain Eval must work, which shows the engine recovers.
        EXPECT_EQ(to_integer(eval("1 + 1")), 2) << "the engine runs again after " << code;
    }
    // Run is held to the same time-out as Eval.
    EXPECT_TRUE(run({QStringLiteral("spin")}).is_empty());
    EXPECT_NE(last_error().find("time-out"), Text::npos) << last_error();
    EXPECT_EQ(to_integer(eval("1 + 1")), 2);
}

TEST_F(ScriptControlTest, ScriptsWithinTheTimeoutAreNotDisturbed) {
    put_property(control, "Timeout", std::int32_t{1000});
    add_code("var n = 0");
    // Two hundred short statements under a 1000 ms time-out must all run, and n reaching 200 shows
    // that none was cut short.
    for (int i = 0; i < 200; ++i) {
        call_method(control, "ExecuteStatement", {Variant::from_text("n++")});
    }
    EXPECT_EQ(to_integer(eval("n")), 200);
    // -1, as in the JSON test, lifts the limit for the loop of 100000 steps.
    put_property(control, "Timeout", std::int32_t{-1});
    EXPECT_EQ(to_integer(eval("var s = 0; for (var i = 0; i < 100000; i++) s += 1; s")), 100000);
}

} // namespace
} // namespace zorvik
