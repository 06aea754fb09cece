// The program's three messages, stored as their code page 932 bytes (the ANSI code page of the
// machines the program is made for).
#pragma once

#include <string_view>

// "infファイルが見つかりませんでした": no INF file was found.
inline constexpr std::string_view kMsgNoInfFound =
    "inf\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1"
    "\x82\xc5\x82\xb5\x82\xbd";
// "infファイルの書き換えに失敗しました": rewriting the INF files failed.
inline constexpr std::string_view kMsgRewriteFailed =
    "inf\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8f\x91\x82\xab\x8a\xb7\x82\xa6\x82\xc9\x8e\xb8\x94\x73"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
// "書き換えが完了しました": the rewriting has been completed.
inline constexpr std::string_view kMsgCompleted =
    "\x8f\x91\x82\xab\x8a\xb7\x82\xa6\x82\xaa\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
