// The library's parser against the oracle (the parser generated from the
// grammar, with merges and overrides resolved over each complete list): for
// every document both must give the same outcome, the same tree with every
// location and flag, or the same messages at the same places.
#include <functional>
#include <random>
#include <set>

#include "parse_util.hpp"

#ifdef LUMOX_HAVE_ORACLE

namespace {

// Checks one document; returns whether it parsed.
bool check_same(const std::string& text) {
    const auto got = lumox_test::parse_with_library(text, "dir/f.i", true);
    const auto want = lumox_test::parse_with_oracle(text, "dir/f.i", true);
    EXPECT_EQ(got.ok, want.ok) << text;
    EXPECT_EQ(got.messages, want.messages) << text;
    EXPECT_EQ(got.tree, want.tree) << text;
    EXPECT_EQ(got.links, "") << text;
    return got.ok;
}

TEST(Oracle, SameOutcome) {
    const char* docs[] = {
        "",
        "x = 1",
        "x = 1\n\n\ny = -2.5e3\n# c\n",
        "[a]\n  x = 1\n  [b/c]\n    y = '1 2;3  4'\n  []\n[]\n",
        "a/b/x = 1\n[a]\nz = 2\n[]\na/b/x := 3\n",
        "x = '''v\n'' ''' \ny = \"\"\"w\"\"\"\nz = 3\n",
        "x = a${b c}d\ny = '${p ${q}}x 1;${r}'\nz = ''\nw = \"\"\n",
        "!include  a b.i  # c\n[s]\n!include x.i\n[]\n",
        "[./a]\nx :override= 1\n[]\n[a]\n[]\n",
        "x = 'a\n  b ;\n c'\r\n# crlf\r\n",
        "/a//x/ = 1\n[//]\n[]\n",
        "x = 1\r\n\r\ny = 2\r\n",
        // Documents with messages.
        "[]",
        "x = 1\nx = 2\n",
        "[a]\nx = 1\nx = 2\n[]\n",
        "x = 1 $",
        "x = ';'",
        "x = '1;'",
        "x = '1;;2'",
        "[a\nx = 1\n[]",
        "x\n",
        "x = '''open",
        "[a]\n",
        "!include\n",
        "x = 1\nx = 2\n[]\n?",
    };
    for (const char* d : docs) check_same(d);
}

// Lines read whole next to lines read token by token: every way a common
// line can turn unusual, at the end of the input and beyond a 16-byte block.
TEST(Oracle, ItemsReadWhole) {
    const std::string long_name(20, 'n');
    const std::string long_value(20, 'v');
    const std::string indent(20, ' ');
    const std::string docs[] = {
        // Ends of the input right after an item, or after spacing.
        "x = 1",
        "[a]\nx = 1",
        "[a]\nx = 1   ",
        "[a]\n# c",
        "[a]\n\n\n",
        "[a]\n  \n",
        "[a]\n[b]",
        "[a]\n[]",
        "x = 1\n[]",
        "[a]\nx = '1 2'",
        "[a]\nx = '1 2'  \n",
        // Headers.
        "[ a ]\n[]\n",
        "[\ta\t]\n[]\n",
        "[a ]x\n[]\n",
        "[a b]\n[]\n",
        "[a\n[]\n",
        "[[a]\n[]\n",
        "[]x\n",
        "[a\x01]\n[]\n",
        // Operators and what stands around them.
        "x:=1\n",
        "x :override= 1\n",
        "x :override 1\n",
        "x : = 1\n",
        "x\t=\t1\n",
        "x \r= \r1\n",
        "x = \n",
        "x =\n1\n",
        "x\n= 1\n",
        // What ends a value.
        "x=1#c\n",
        "x = a\"b\n",
        "x = a[b\n",
        "x = a\\b\n",
        "x = a'b\n",
        "x = a$\n",
        "x = a${b}\n",
        "x = a$b\n",
        "x = 1\x01\n",
        "x = a!b\n",
        "x = 1\r\ny = 2",
        "x = '''v'''\n",
        // Brace expressions and triple-quoted strings.
        "x = ${a}\n",
        "x = ${a b}c d\n",
        "x = a${b}${c}d\n",
        "x = ${a ${b}}\n",
        "x = ${a\nb}\n",
        "x = ${a",
        "x = 8${a}\n",
        "x = 1.5${a}\n",
        "x = -${a}\n",
        "x = ${a}8${b}\n",
        "x = ${a}$\n",
        "x = ${a}$b\n",
        "x = $ {a}\n",
        "x = ${a}'b'\n",
        "x = ${#a\r\"}\n",
        "x = ${}\n",
        "[a]\nx = ${" + long_value + "}",
        "x = '''a\nb''' y\n",
        "x = '''a''''\n",
        "x = '''a\n",
        "x = ''''''\n",
        "x = \"\"\"a'''b\"\"\"\n",
        "x = '''a\r\n'' '''\n[a]\ny = 1",
        "[a]\nx = '''v'''",
        "x = '''" + long_value + "\n\n" + long_value + "''\n'''\ny = '''\n" + long_value + "'''  # c\n",
        // Names.
        "!x = 1\n",
        "!include a\n",
        "n!x = 1\n",
        "a*b = 1\n",
        "a<b>+c! = 2\n",
        "a\x80 = 1\n",
        "a.b-c/d = 1\n",
        // Line ends and indentation.
        "  \r\nx = 1\r\n",
        "\r  x = 1\n",
        "x = 1\n\t \n \ny = 2\n",
        "x = 1\n \r\n",
        "\n\nx = 1",
        indent + "x = 1\n" + indent + "\ty = 2\n",
        "\t\tx = 1\n",
        // Runs beyond one block, with rare members and stops past its end.
        long_name + " = " + long_value + "\n",
        long_name + "!x = " + long_value + "!v\n",
        "x = " + long_value + "\x01\n",
        "x = " + long_value + "$\n",
        "[" + long_name + "]\n[]\n",
        "# " + long_value + long_value + "\n# " + long_value,
        // Arrays.
        "x = '1 2 ; 3 4 '\n",
        "x = ' 1 '\n",
        "x = ''\n",
        "x = '  '\n",
        "x = ';'\n",
        "x = '1;'\n",
        "x = '; 1'\n",
        "x = '1; ;2'\n",
        "x = '1\n2;\n3'\ny = 1",
        "x = \"1 '2\"\n",
        "x = '1 \"2'\n",
        "x = '1 #2'\n",
        "x = '1 $2'\n",
        "x = '1 ${a} 2'\n",
        "x = '1 2",
        "x = 'a\\b'\n",
        "x = '1\r\n2'\n",
        "x = \"1; 2\"\n",
        // Arrays stored as they stand, and each way a row or separator stops it.
        "x = '1 2; 3 4'",
        "x = '1; 2; 3'\ny = '1;2'\nz = '1;  2'\nw = '1 ;2'\nv = '1; 2 '\n",
        "x = '1;\t2'\ny = '1; \n2'\nz = '1; 2;3; 4'\nw = '\t1; 2'\n",
        "x = '" + long_value + " ; " + long_value + "\n " + long_value + " ;\n" + long_value + "'\n",
        "x = '" + long_value + long_value + "\n\n" + long_value + "' z = 1\n",
        "x = '" + long_value + long_value + "\n\n" + long_value,
        "x = '" + long_value + long_value + ";" + long_value + "$'\n",
        "x = '" + long_value + long_value + ";;" + long_value + "'\n",
    };
    for (const std::string& d : docs) check_same(d);
}

// Long lists, where names move from short lists to tables: sections and
// fields sharing long names, merges, overrides and duplicates at every depth.
TEST(Oracle, LongLists) {
    for (int variant = 0; variant < 4; ++variant) {
        std::string body;
        for (int i = 0; i < 40; ++i) {
            const std::string name = "a_rather_long_name_" + std::to_string(i);
            body += name + " = " + std::to_string(i) + "\n";
            body += "[" + name + "]\nx = 1\n[]\n";
            if (i % 3 == 0) body += name + "/y := 2\n";
            if (i % 5 == 0) body += name + " := over\n";
        }
        // Names met again after the list has grown long.
        for (int i = 0; i < 40; i += 4) {
            const std::string name = "a_rather_long_name_" + std::to_string(i);
            body += name + " := late\n" + name + "/z = 1\n";
        }
        if (variant == 1) body += "a_rather_long_name_7 = dup\n";
        if (variant == 2) body += "a_rather_long_name_39/x = dup\n";
        std::string doc = body + "[outer]\n" + body + "[inner/deeper]\n" + body + "[]\n[]\n";
        if (variant == 3) doc += "[outer]\n" + body + "[]\nouter/a_rather_long_name_3 := 9\n";
        EXPECT_EQ(check_same(doc), variant != 1 && variant != 2);
    }
}

// Random documents, most of them valid, some with a fault somewhere.
TEST(Oracle, RandomDocuments) {
    std::mt19937 rng(20261216);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const char* names[] = {"a", "b", "x", "a/x", "b/c/y", "/x/", "n.1", "a:", "+-"};
    const char* values[] = {"1",     "-2.5",         "3e4", ".5",      "foo",       "a${b c}d",     "x;y",
                            "'1 2'", "\"1  2;\n3\"", "''",  "'${a}b'", "'''v\n'''", "\"\"\"\"\"\"", "5."};
    const char* ops[] = {" = ", "=", " := ", " :override= "};
    const char* faults[] = {"?", "$", "[]", "x = ';'", "[a b]", "x\n", "x = '1;'", "\x80", "x = '''"};
    int parsed = 0;
    const int total = 1500;
    for (int n = 0; n < total; ++n) {
        std::string doc;
        int depth = 0;
        const std::size_t lines = 1 + pick(25);
        const bool faulty = pick(4) == 0;
        const std::size_t fault_at = pick(lines);
        for (std::size_t l = 0; l < lines; ++l) {
            if (faulty && l == fault_at) {
                doc += faults[pick(std::size(faults))];
                doc += '\n';
                continue;
            }
            doc.append(static_cast<std::size_t>(depth) * 2, ' ');
            switch (pick(8)) {
            case 0:
                doc += std::string("[") + names[pick(std::size(names))] + "]";
                ++depth;
                break;
            case 1:
                if (depth > 0) {
                    doc += "[]";
                    --depth;
                }
                break;
            case 2:
                doc += "# note";
                break;
            case 3:
                doc += "!include f.i";
                break;
            case 4:
                break;  // an empty line
            default:
                doc += std::string(names[pick(std::size(names))]) + ops[pick(std::size(ops))] +
                       values[pick(std::size(values))];
                if (pick(5) == 0) doc += "  # c";
            }
            doc += pick(10) == 0 ? "\r\n" : "\n";
        }
        while (depth-- > 0) doc += "[]\n";
        if (check_same(doc)) ++parsed;
    }
    // Enough documents parsed for the trees to be compared too.
    EXPECT_GT(parsed, total / 4);
}

// Random documents whose complete sections receive children later, from
// slash paths and headers in the enclosing list: fields resolved at once
// into the section just closed, the re-resolution through the names kept
// for those sections, with replaced fields, comments, long bodies (tables;
// up to 100 items), nested sections and duplicates.
TEST(Oracle, MergesIntoCompleteSections) {
    std::mt19937 rng(20270104);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Fields may share a name with sections.
    const char* sections[] = {"s", "t", "u"};
    auto field_name = [&](std::size_t names) {
        return pick(8) == 0 ? std::string(sections[pick(std::size(sections))]) : "f" + std::to_string(pick(names));
    };
    int parsed = 0;
    const int total = 1000;
    for (int n = 0; n < total; ++n) {
        std::string doc;
        // A body of fields (a name met again is mostly overridden),
        // comments and sections; long ones keep their names in tables.
        std::function<void(int, const std::string&)> body = [&](int depth, const std::string& indent) {
            const bool long_body = pick(5) == 0;
            const std::size_t names = long_body ? 24 : 5;
            const std::size_t items = pick(long_body ? 100 : 10);
            std::set<std::string> used;
            for (std::size_t k = 0; k < items; ++k) {
                switch (pick(8)) {
                case 0:
                    doc += indent + "# c\n";
                    break;
                case 1:
                    doc += "\n";
                    break;
                case 2:
                case 3:
                    if (depth < 3) {
                        const std::string name = sections[pick(std::size(sections))];
                        doc += indent + "[" + name + "]\n";
                        body(depth + 1, indent + "  ");
                        doc += indent + "[]\n";
                        // Lines that reach into the section just closed.
                        for (std::size_t h = pick(4); h-- > 0;) {
                            const std::string field = field_name(names);
                            const std::string inner = sections[pick(std::size(sections))];
                            switch (pick(4)) {
                            case 0:
                                doc += indent + name + "/" + field + (pick(10) ? " := 1\n" : " = 1\n");
                                break;
                            case 1:
                                doc += indent + name + "/" + inner +
                                       (pick(3) ? "" : "/" + std::string(sections[pick(std::size(sections))])) +
                                       "/" + field + (pick(10) ? " := 2\n" : " = 2\n");
                                break;
                            case 2:
                                doc += indent + "[" + name + "/" + inner + "]\n" + indent + "  " + field +
                                       " := 3\n" + indent + "[]\n";
                                break;
                            default:
                                doc += indent + "[" + name + "]\n" + indent + "  " + field + " := 4\n" + indent +
                                       "[]\n";
                            }
                        }
                        break;
                    }
                    [[fallthrough]];
                default: {
                    const std::string field = field_name(names);
                    const bool again = !used.insert(field).second;
                    const bool plain = again ? pick(20) == 0 : pick(2) == 0;
                    doc += indent + field + (plain ? " = " : " := ") + std::to_string(k) + "\n";
                }
                }
            }
        };
        body(0, "");
        if (check_same(doc)) ++parsed;
    }
    EXPECT_GT(parsed, total / 4);
}

// Lines right after a section's end that reach into it, resolved as they
// come: around the size where the section's names move from a short list to
// tables, into sections of the section too, met again later, and so many
// `:=` that the fields they replace are no longer taken out at once.
TEST(Oracle, ChildrenAfterTheirSection) {
    for (int size : {14, 15, 16, 17, 200}) {
        for (int variant = 0; variant < 4; ++variant) {
            std::string doc = "[s]\n";
            for (int i = 0; i < size; ++i) doc += "  f" + std::to_string(i) + " = " + std::to_string(i) + "\n";
            doc += "  [t]\n    a = 1\n  []\n[]\n";
            doc += "s/n1 = 1\ns/f0 := 2\ns/n2 = 3\ns/t/a := 4\ns/t/b = 5\n[s/u]\n  c = 6\n[]\ns/n1 := 7\n";
            if (variant == 1) doc += "s/n2 = 8\n";           // a duplicate of a field added after the end
            if (variant == 2) doc += "s/t/b = 9\ns/f3 := 10\n";  // ... of one added to the inner section
            if (variant == 3)
                for (int i = 0; i < 4 * size; ++i) doc += "s/f" + std::to_string(i * 7 % size) + " := o\n";
            doc += "s/u/c := 11\ns/v = 12\ns/t/w/x = 13\ns/t/w/x := 14\ns/t/w/y = 15\ns/t/a/q = 16\n";
            EXPECT_EQ(check_same(doc), variant == 0 || variant == 3) << size << " " << variant;
        }
    }
}

}  // namespace

#else

TEST(Oracle, NotBuilt) { GTEST_SKIP() << "Bison 3.8 was not found: the parser is not compared with the oracle"; }

#endif  // LUMOX_HAVE_ORACLE
