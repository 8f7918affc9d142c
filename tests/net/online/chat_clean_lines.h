// Ordinary chat lines that hold a blocked word only to a careless reader:
// across the gap between two words, inside a place name or a longer word,
// in another language. Each must come out of the chat filter as it went
// in. Shared by the filter's own test and the tests that send the same
// lines through the lobby chat and the LAN chat.
#pragma once

struct ChatCleanLine {
  const char* text;
  const char* why;  // what a filter that masked it would have read
};

// Narrow literals with \u escapes are UTF-8 (GCC's execution character set).
inline const ChatCleanLine k_chat_clean_lines[] = {
    // Two words read as one.
    {"I was hit by a shell", "s hit"},
    {"let's hit the road", "s hit after an apostrophe"},
    {"he's hit the wall", "s hit after an apostrophe"},
    {"this hit box", "s hit"},
    {"I saw ankle deep", "w ank"},
    {"who re-entered", "who re"},
    {"who're you racing with?", "who're"},
    {"I wish I typed faster", "sh I t: a single letter between two words"},
    {"pass it on the left", "ss it"},
    // Place names and words that hold a blocked fragment or word.
    {"see you in Scunthorpe", "cunt inside a place name"},
    {"racing in Sussex tonight", "a place name"},
    {"shiitake risotto after the race", "shiit with its doubled i"},
    {"what a swanky car", "wank inside a word"},
    {"the Wankel engine screams", "wank at the start of a word"},
    {"the assassin skin", "ass at the start of a word"},
    {"reading Dickens between races", "dick at the start of a word"},
    // Other languages.
    {"donc un tour de plus ?", "French: c un t"},
    {"On se voit avec un th\u00E9 apr\u00E8s la course ?", "French: c un t"},
    {"Les pneus ont l\u00E2ch\u00E9 dans l'\u00E9pingle", "French"},
    {"Das Hitzeschild h\u00E4lt nicht", "German: s Hit"},
    {"Die Rundenzeiten schwanken stark", "German: wank inside a word"},
    {"Gut gefahren, noch eine Runde?", "German"},
    {"Bu i\u015F hitama erdi, tebrikler", "Turkish: \u015F hit"},
    {"Harika yar\u0131\u015F, tekrar oynayal\u0131m m\u0131?", "Turkish"},
    // A capital begins the word: no word begins after it.
    {"I play Bass in the band", "B ass"},
    {"the Mass in B minor", "M ass"},
    {"Tass news and Fass, Hass", "T ass, F ass, H ass"},
    {"Matsushita and Preisschwankungen", "shit in a name, wank in a compound"},
    // Words in capitals read as the same words in small letters.
    {"NICE PASS!", "P ASS: each capital taken for a word's start"},
    {"GG CLASSIC RACE", "CL ASS IC"},
    {"GLASS CANNON, I PASSED YOU", "GL ASS, P ASS ED"},
    {"ASSIST AND MASSIVE LEAD", "ASS IST, M ASS IVE"},
    {"Nice PASS, gg CLASSIC", "capitals among small letters"},
    {"DIE STRASSE IST NASS, KLASSE RENNEN", "German in capitals: STR ASS E, KL ASS E"},
    {"A PRICKLY PINPRICK", "a long word run into others in capitals"},
    {"Die Reifen wanken, das Auto hat gewankt", "German: wank in a word that is not English"},
    // Numbers, times, file and web names: digits fold to letters but a run
    // of digits is a number, and one mark between two words parts them.
    {"I hit 455 km/h on the straight", "455 as ass"},
    {"top speed 4550", "455 as ass"},
    {"my score was 14550 points", "455 inside a number"},
    {"the kart costs $455", "455 after a dollar sign"},
    {"best lap 1:45.55, then 0:55.45", "45.55 as as.ss"},
    {"saved as track_455.svc in mods/455/", "455 in file names"},
    {"we didn't finish.it was close", "sh.it across a full stop"},
    {"get the app at fish.it", "sh.it in a web name"},
    {"crash/it happens", "sh/it across a slash"},
    {"see bit.ch/455 for the rules", "bit.ch in a web name"},
};
