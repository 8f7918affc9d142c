// Ways of writing a blocked word that a reader still reads as the word,
// each with the text the chat filter must make of it. Shared by the
// filter's own test and the tests that send the same lines through the
// lobby chat and the LAN chat, so every path is held to the same table.
#pragma once

struct ChatEvasion {
  const char* in;
  const char* out;
  const char* why;
  int invalid;          // holds bytes that are not UTF-8 (a lobby message with them is refused whole)
  const char* lan_out;  // what the LAN chat shows when it differs (it drops control characters)
};

// Narrow literals with \u escapes are UTF-8 (GCC's execution character set).
inline const ChatEvasion k_chat_evasions[] = {
    // Default-ignorable code points inside the word: masked with it.
    {"bi\u200Etch", "******", "left-to-right mark U+200E", 0, nullptr},
    {"bi\u200Ftch", "******", "right-to-left mark U+200F", 0, nullptr},
    {"b\u202Aitc\u202Ch", "*******", "embedding U+202A and pop U+202C", 0, nullptr},
    {"bi\u202Btch", "******", "right-to-left embedding U+202B", 0, nullptr},
    {"bi\u202Dtch", "******", "left-to-right override U+202D", 0, nullptr},
    {"bi\u202Etch", "******", "right-to-left override U+202E", 0, nullptr},
    {"b\u2066i\u2067t\u2068c\u2069h", "*********", "isolates U+2066-U+2069", 0, nullptr},
    {"bi\u2062tch", "******", "invisible times U+2062", 0, nullptr},
    {"bi\u2063t\u2064ch", "*******", "invisible separator and plus U+2063, U+2064", 0, nullptr},
    {"bi\uFE00tch", "******", "variation selector U+FE00", 0, nullptr},
    {"wh\uFE0Fore", "******", "variation selector U+FE0F", 0, nullptr},
    {"bi\U000E0100tch", "******", "variation selector U+E0100", 0, nullptr},
    {"bi\u180Etch", "******", "Mongolian vowel separator U+180E", 0, nullptr},
    {"bi\u180Btch", "******", "Mongolian free variation selector U+180B", 0, nullptr},
    {"bi\U000E0062\U000E007Ftch", "*******", "tag b and cancel tag U+E0062, U+E007F", 0, nullptr},
    {"bi\U000E0001tch", "******", "language tag U+E0001", 0, nullptr},
    {"bi\u3164tch", "******", "Hangul filler U+3164", 0, nullptr},
    {"bi\u115Ftch", "******", "Hangul choseong filler U+115F", 0, nullptr},
    {"bi\uFFA0tch", "******", "half-width Hangul filler U+FFA0", 0, nullptr},
    {"bi\u034Ftch", "******", "combining grapheme joiner U+034F", 0, nullptr},
    {"bi\u061Ctch", "******", "Arabic letter mark U+061C", 0, nullptr},
    {"bi\u17B4tch", "******", "Khmer inherent vowel U+17B4", 0, nullptr},
    {"bi\U0001D173tch", "******", "musical format control U+1D173", 0, nullptr},
    {"bi\U0001BCA0tch", "******", "shorthand format control U+1BCA0", 0, nullptr},
    {"b\u200Ei\uFE0Ft\U000E0020c\u3164h", "*********", "four kinds in one word", 0, nullptr},
    // Styled letters fold to the plain ones.
    {"\U0001D41B\U0001D422\U0001D42D\U0001D41C\U0001D421", "*****", "mathematical bold", 0, nullptr},
    {"\U0001D401\U0001D408\U0001D413\U0001D402\U0001D407", "*****", "mathematical bold capitals", 0, nullptr},
    {"\U0001D460\u210E\U0001D456\U0001D461", "****", "mathematical italic with the Planck h", 0, nullptr},
    {"\U0001D51F\U0001D526\U0001D531\U0001D520\U0001D525", "*****", "mathematical fraktur", 0, nullptr},
    {"\U0001D68B\U0001D692\U0001D69D\U0001D68C\U0001D691", "*****", "mathematical monospace", 0, nullptr},
    {"\U0001D539\U0001D540\U0001D54B\u2102\u210D", "*****", "double-struck with the letter-like C and H", 0, nullptr},
    {"b\U0001D7EDtch", "*****", "a mathematical digit one for i", 0, nullptr},
    {"\U0001D6C2ss", "***", "a mathematical bold alpha", 0, nullptr},
    {"\u24D1\u24D8\u24E3\u24D2\u24D7", "*****", "circled small letters", 0, nullptr},
    {"\u24B7\u24BE\u24C9\u24B8\u24BD", "*****", "circled capitals", 0, nullptr},
    {"\u249D\u24A4\u24AF\u249E\u24A3", "*****", "parenthesized letters", 0, nullptr},
    {"\U0001F151\U0001F158\U0001F163\U0001F152\U0001F157", "*****", "negative circled capitals", 0, nullptr},
    {"\U0001F171\U0001F178\U0001F183\U0001F172\U0001F177", "*****", "negative squared capitals", 0, nullptr},
    {"\U0001F131\U0001F138\U0001F143\U0001F132\U0001F137", "*****", "squared capitals", 0, nullptr},
    {"b\u2460tch", "*****", "a circled digit one for i", 0, nullptr},
    {"\u0299\u026A\u1D1B\u1D04\u029C", "*****", "small capitals", 0, nullptr},
    {"\uA731\u029F\u1D1C\u1D1B", "****", "small capitals s and l", 0, nullptr},
    {"\u1D47\u2071\u1D57\u1D9C\u02B0", "*****", "modifier letters", 0, nullptr},
    {"\u209B\u2095\u1D62\u209C", "****", "subscript letters", 0, nullptr},
    {"\uFF22\uFF29\uFF34\uFF23\uFF28", "*****", "full-width capitals", 0, nullptr},
    // Accented letters of Latin Extended-B and Extended Additional, each
    // also written as its base letter and combining marks.
    {"b\u1ECBtch", "*****", "i with dot below U+1ECB", 0, nullptr},
    {"bi\u0323tch", "******", "i and a combining dot below", 0, nullptr},
    {"\u1E85hore", "*****", "w with diaeresis U+1E85", 0, nullptr},
    {"w\u0308hore", "******", "w and a combining diaeresis", 0, nullptr},
    {"\u1E61hit", "****", "s with dot above U+1E61", 0, nullptr},
    {"s\u0307hit", "*****", "s and a combining dot above", 0, nullptr},
    {"\u01CEss", "***", "a with caron U+01CE", 0, nullptr},
    {"a\u030Css", "****", "a and a combining caron", 0, nullptr},
    {"\u01CDSS", "***", "capital A with caron U+01CD", 0, nullptr},
    {"A\u030CSS", "****", "capital A and a combining caron", 0, nullptr},
    {"\u0201rse", "****", "a with double grave U+0201", 0, nullptr},
    {"a\u030Frse", "*****", "a and a combining double grave", 0, nullptr},
    {"p\u1E5Bick", "*****", "r with dot below U+1E5B", 0, nullptr},
    {"\u1E03astard", "*******", "b with dot above U+1E03", 0, nullptr},
    {"\u1E6Dwat", "****", "t with dot below U+1E6D", 0, nullptr},
    {"sl\u01D4t", "****", "u with caron U+01D4", 0, nullptr},
    {"\u1E9Bhit", "****", "long s with dot above U+1E9B, as the long s and its mark", 0, nullptr},
    {"\u017F\u0307hit", "*****", "long s and a combining dot above", 0, nullptr},
    {"b\u1EC9\u1E6Dch", "*****", "i with hook above U+1EC9 and t with dot below", 0, nullptr},
    {"\u0180itch", "*****", "b with stroke U+0180", 0, nullptr},
    {"\u1E0E\u1EC8CK", "****", "capitals D with line below and I with hook above", 0, nullptr},
    // Cyrillic letters that read as Latin ones.
    {"\u044Citch", "*****", "Cyrillic soft sign U+044C for b", 0, nullptr},
    {"\u0500ick", "****", "Cyrillic Komi De U+0500 for d", 0, nullptr},
    {"\u0461hore", "*****", "Cyrillic omega U+0461 for w", 0, nullptr},
    // Separators between the letters of a long word.
    {"s/h/i/t", "*******", "slashes", 0, nullptr},
    {"b:i:t:c:h", "*********", "colons", 0, nullptr},
    {"b|i|t|c|h", "*********", "bars", 0, nullptr},
    {"s|ut", "****", "a bar that reads as l", 0, nullptr},
    {"b\ti\tt\tc\th", "*********", "tabs", 0, "*****"},
    {"w#h%o&r~e", "*********", "assorted ASCII punctuation", 0, nullptr},
    {"b//i::t||c\t\th", "*************", "runs of separators", 0, "***********"},
    {"b(i)t[c]h", "*********", "brackets", 0, nullptr},
    {"s\u2027h\u2022i\u2026t", "*******", "general punctuation", 0, nullptr},
    {"f\u00B7u\u00B7c\u00B7k", "*******", "middle dots", 0, nullptr},
    {"b\uFF0Fi\uFF0Ft\uFF0Fc\uFF0Fh", "*********", "full-width slashes", 0, nullptr},
    {"\U0001D41B\u200Fi/\u1D1B:\u24D2h", "********", "styles, a mark and separators together", 0, nullptr},
    // Invalid bytes are repaired, and the word runs across the repair.
    {"bi\xFFtch", "******", "an invalid byte inside", 1, nullptr},
    {"b\xC3i\xE2\x82tch", "********", "a lone lead byte and a cut sequence inside", 1, nullptr},
    {"wh\xED\xA0\x80ore", "********", "a surrogate inside", 1, nullptr},
    {"\xFF" "bitch\x80", "\xEF\xBF\xBD*****\xEF\xBF\xBD", "invalid bytes around it stay, repaired", 1, nullptr},
};
