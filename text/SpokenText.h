#pragma once
#include <QString>

// A message line as a screen reader is to say it. What is drawn stays as it
// is; the spoken form leaves out the decoration a synthesiser would spell out
// sign by sign: a heading's rule of signs ("=== CAUTION ===" is "Caution"),
// the brackets around a key's name ("[POWER]" is "POWER"), the dash of a
// model number ("ZQ-5310" is "ZQ 5310") and a list's leading dash.
QString SpokenForm(const QString& line);

// A window's title as a screen reader is to say it: its spoken form, with a
// note in brackets said after a pause ("ZQ-5310 Firm Update (Release E2)" is
// "ZQ 5310 Firm Update, Release E2").
QString SpokenTitle(const QString& title);
