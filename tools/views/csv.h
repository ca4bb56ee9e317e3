#pragma once
// CSV written from device texts (a tag, a message, a value read): fields a spreadsheet
// takes as they are, never as formulas.
#include <string>
#include <string_view>

namespace ddviews {

// One field of a CSV row. A text that a spreadsheet would run as a formula (it begins with
// =, +, -, @, a tab or a carriage return: "@SUM(1)", "=HYPERLINK(...)") gets a single
// quote in front, which shows it as the text it is; a number ("-3.5", "+1e3", "-INF") is
// left as it is. The field is then quoted when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);

}  // namespace ddviews
