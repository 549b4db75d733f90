// Texts the shell would act on if one reached it bare: quotes, metacharacters, substitutions, globs, control and
// non-UTF-8 bytes, option-like words. Each that would run something names the file "canary" in the folder it runs
// in, so a test sees that it ran.
#pragma once

#include <string>
#include <vector>

namespace kovrel::test_support {

// A single vector, shared by every source file that includes it, holds one complete argument per
// entry, so "-o canary" is one word with a space in it, not two. The entries with a leading quote
// are there to close quoting a caller may have put around them, "'; touch canary; '" for single
// quotes and its twin for double, while "x\\" ends in a backslash that would escape a closing
// double quote. Strings are built from plain literals, so a NUL would cut an entry short. A hex
// escape takes in every hex digit after it, so split the literal if one must follow.
inline const std::vector<std::string> hostile_values{"a b",
                                                     "a  b\tc",
                                                     "tab\there",
                                                     "cr\rhere",
                                                     "it's",
                                                     "'it''s'",
                                                     "a\"b",
                                                     "say \"hi\"",
                                                     "'\"'\"",
                                                     "'; touch canary; '",
                                                     "\"; touch canary; \"",
                                                     "$(touch canary)",
                                                     "`touch canary`",
                                                     "(touch canary)",
                                                     "; touch canary",
                                                     "x;touch canary",
                                                     "| touch canary",
                                                     "x|touch canary",
                                                     "& touch canary",
                                                     "x&&touch canary",
                                                     "x > canary",
                                                     "x>canary",
                                                     "<canary",
                                                     "(x)",
                                                     "*",
                                                     "?",
                                                     "[a]",
                                                     "{a,b}",
                                                     "~",
                                                     "#comment",
                                                     "$",
                                                     "$HOME ${IFS}x",
                                                     "$'x'",
                                                     "!1",
                                                     "back\\slash\\",
                                                     "x\\",
                                                     "\xc3\xa9t\xc3\xa9",
                                                     "caf\xc3\xa9 \xff\xfe",
                                                     "-o",
                                                     "-o canary"};

}  // namespace kovrel::test_support
