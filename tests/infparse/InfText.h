// The parser's reading as text: UTF-8, every string quoted, so that a reading can be printed,
// compared and read back without doubt about blanks, quotes or control characters.
#pragma once

#include "tests/infparse/InfOffer.h"
#include "tests/infparse/InfReading.h"

#include <string>

namespace infparse {

std::string Utf8(const std::wstring& text);

// "text" with \\, \", \r, \n and \t escaped, other control characters as \xHH, C1 controls,
// U+FEFF and unpaired surrogates as \u{XXXX}; everything else as UTF-8.
std::string Quote(const std::wstring& text);

// "key" = "field 1", "field 2"     (- in place of the key when the parser gives none)
std::string FormatLine(const InfLine& line);

// section "name" <number of lines>, then each line indented by two blanks; one per line.
std::string FormatSections(const InfReading& reading);

// manufacturer "key" base "name" decorations "d1", "d2"   for each line of [Manufacturer]
// models "name" present <lines> | absent                   for each models section named
std::string FormatModels(const InfReading& reading);

// machine "amd64" 10.0 product 1 suites 0x100 build 19045
// manufacturer "key" takes "section" present <lines> | absent       (or: takes none)
// offer "models section" line <n> description "text"[ unresolved] install "name" -> "picked"
//     present | absent   (or: -> failed: why) ids "hardware id", "compatible id"...
// The offers are those of `id` only, when it is not empty.
std::string FormatOffers(const OfferReading& reading, const TargetMachine& machine, const std::wstring& id = {});
std::string FormatOffer(const Offer& offer);

}  // namespace infparse
