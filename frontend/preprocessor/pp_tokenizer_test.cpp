/*
 * Checks the tokenizer on short source texts that each test passes to start. Most tests compare
 * the kinds, some as plain numbers of PpKind, and the texts or values that nextPpToken leaves
 * behind; the later ones call collectDirectiveText and copyLineFileName directly.
 */
#include "preprocessor/pp_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner_test_support.h"

namespace {

using PpTokenizerTest = ScannerFixture;

struct Read {
  int32_t kind;
  std::string text;
};

// The tokens up to the first newline.
std::vector<Read> lineTokens() {
  std::vector<Read> out;
  ppTokenizer.collectText = true;
  // The cap of 100 tokens ends the loop even if the tokenizer stops moving forward.
  for (int i = 0; i < 100; ++i) {
    nextPpToken();
    int32_t kind = ppTokenizer.token.kind;
    if (kind == PP_NEWLINE || kind == PP_END_OF_INPUT) break;
    // The text is copied at once because the next token may reuse the buffer behind the spelling.
    out.push_back({kind, std::string(ppTokenSpelling[kind].text, ppTokenSpelling[kind].length)});
  }
  return out;
}

std::vector<int32_t> kinds(const std::vector<Read>& reads) {
  std::vector<int32_t> out;
  for (const Read& r : reads) out.push_back(r.kind);
  return out;
}

TEST_F(PpTokenizerTest, OperatorsComeWithoutCompoundAssignment) {
  start("a+=1 <<>>|| && -- ++ ## != == ->");
  std::vector<Read> reads = lineTokens();
  // "+=" comes out as 44 (PP_PLUS) and 20 (PP_OTHER), and "->" as 43 (PP_MINUS) and 37
  // (PP_GREATER), since neither pair is in the operator table.
  EXPECT_EQ(kinds(reads), (std::vector<int32_t>{0, 44, 20, 32, 36, 38, 40, 42, 59, 60, 55, 45,
                                                47, 43, 37}));
  EXPECT_EQ(reads[0].text, "a");
  EXPECT_EQ(reads[2].text, "=");
  EXPECT_EQ(reads[3].text, "1");
}

TEST_F(PpTokenizerTest, NumbersStopAtADot) {
  // "1.5" gives the three tokens 1, '.' and 5. The u suffix makes 0x1F, which is 31, unsigned.
  start("1.5 0x1Fu 'a'");
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.kind, PP_NUMBER);
  EXPECT_EQ(ppTokenizer.token.value, 1);
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.kind, PP_DOT);
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.value, 5);
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.value, 31);
  EXPECT_EQ(ppTokenizer.token.valueType, 2);
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.kind, PP_NUMBER);
  EXPECT_EQ(ppTokenizer.token.value, 'a');
  EXPECT_EQ(ppTokenizer.token.valueType, 1);
}

TEST_F(PpTokenizerTest, DirectiveNamesOnlyWhenWanted) {
  // The same word is read twice, first with the mode off and then with it on. "defines" has 7
  // letters like "include", so it passes the length check and fails on the comparison.
  start("elif elif defines include");
  ppTokenizer.collectText = true;
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.kind, PP_IDENTIFIER);
  ppTokenizer.directiveNamesWanted = true;
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.kind, PP_ELIF);
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.kind, PP_IDENTIFIER);
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.kind, PP_INCLUDE);
  EXPECT_EQ(directiveNameKind("includes", 8), -1);
  EXPECT_EQ(directiveNameKind("if", 2), PP_IF);
}

// The tokenizer does not step over a newline, so a reader that asks again at the end of a line
// cannot run into the next one.
TEST_F(PpTokenizerTest, NewlineIsReturnedAgain) {
  start("x\ny");
  nextPpToken();
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.kind, PP_NEWLINE);
  nextPpToken();
  EXPECT_EQ(ppTokenizer.token.kind, PP_NEWLINE);
}

TEST_F(PpTokenizerTest, HeaderNamesAndStrings) {
  // In header mode the backslash in the first name is kept as an ordinary character, yet the
  // quoted string still honours its escaped quote. Only the unclosed "<c" causes a message.
  start("<a\\b.h> \"x\\\"y\" <c");
  ppTokenizer.headerNameMode = true;
  std::vector<Read> reads = lineTokens();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].kind, PP_HEADER_NAME);
  EXPECT_EQ(reads[0].text, "<a\\b.h>");
  EXPECT_EQ(reads[1].kind, PP_STRING);
  EXPECT_EQ(reads[1].text, "\"x\\\"y\"");
  EXPECT_EQ(reads[2].text, "<c>");  // closed for the caller
  EXPECT_EQ(messages(), (std::vector<std::string>{msg::KJT0428.text}));
}

TEST_F(PpTokenizerTest, CommentsAreSkipped) {
  start("a /* b */ c / d");
  EXPECT_EQ(kinds(lineTokens()), (std::vector<int32_t>{0, 0, 34, 0}));
}

// A splice inside a token joins its pieces; the number's text is the joined one.
TEST_F(PpTokenizerTest, TokensGoOnAcrossASplice) {
  // Splices stand inside a decimal and a hexadecimal number, "==", "<=" and a comment opener. The
  // last one follows a slash that opens no comment, so 34 and the name d remain.
  start("12\\\n34 0x\\\n1Fu =\\\n= =\\\n1 <\\\n= a /\\\n* b */ c /\\\nd");
  std::vector<Read> reads = lineTokens();
  EXPECT_EQ(kinds(reads), (std::vector<int32_t>{32, 32, 47, 20, 32, 57, 0, 0, 34, 0}));
  EXPECT_EQ(reads[0].text, "1234");
  EXPECT_EQ(reads[1].text, "0x1Fu");
  EXPECT_EQ(reads[3].text, "=");
  EXPECT_TRUE(messages().empty());
}

TEST_F(PpTokenizerTest, DirectiveTextIsCutAtTheBufferSize) {
  start("   " + std::string(5000, 'e') + "\n");
  // One more than the size passed below, for the closing NUL.
  std::vector<char> buffer(4097);
  EXPECT_EQ(collectDirectiveText(0, 0, buffer.data(), 4096), 4096u);
  // Building the string from the bare pointer stops at the NUL, which shows that the text was
  // terminated at 4096.
  EXPECT_EQ(std::string(buffer.data()).size(), 4096u);
}

TEST_F(PpTokenizerTest, DirectiveTextStopsAtTheBalancedClosing) {
  start("(a(b)c) d\n");
  // Steps over the opening parenthesis, because the depth count starts inside the group.
  advanceCharacter();
  char buffer[64];
  EXPECT_EQ(collectDirectiveText(')', '(', buffer, 63), 5u);
  EXPECT_STREQ(buffer, "a(b)c");
}

TEST(CopyLineFileName, DoubledBackslashesBecomeSingle) {
  char out[32];
  copyLineFileName("c:\\\\dir\\\\f.c", out);
  EXPECT_STREQ(out, "c:\\dir\\f.c");
}

}  // namespace
