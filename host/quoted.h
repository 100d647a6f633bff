// How a message quotes the user's input.
#pragma once

#include <string>
#include <string_view>

// Input quoted in a message: at most 80 characters, with control characters,
// quotes and backslashes escaped, so that nothing of a file or a command line
// can act on the terminal or cut the message short.
std::string Quoted(std::string_view text);
