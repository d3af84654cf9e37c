// Where std::wcout's text (tablet names, identifiers) goes.
#pragma once

// Called first in main. On Windows, std::wcout hands each character to the
// C runtime, whose "C" locale converts nothing past Latin-1: the first such
// character of a tablet's name sets badbit, and every wide line after it is
// lost. From here on a console gets wide text as it is, through
// WriteConsoleW, whatever its code page (the user's code page is left as
// it was); a file or a pipe gets UTF-8, as the JSON Lines and the Linux
// build write it. On Linux the stand-in's std::wcout writes UTF-8 in order
// with std::cout already, and this does nothing.
void RouteWideOutput();
