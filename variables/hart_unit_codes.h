#pragma once
// The HART engineering-unit code table: code, unit abbreviation and unit name, each a
// multilingual string (default text, then "|fr|", "|de|" and "|kt|" segments).
#include <cstddef>

namespace dd {
struct UnitCodeText {
  int code;
  const char* description;  // unit abbreviation
  const char* help;         // unit name; "" (empty) where the table gives none
};

extern const UnitCodeText kHartUnitCodes[];    // ascending by code
extern const std::size_t kHartUnitCodeCount;   // 165
}  // namespace dd
