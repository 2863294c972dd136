#pragma once

#include <string>
#include <string_view>

#include "platform/core/json.h"

namespace rb {

// Parses the text of a data file. It never throws, whatever the text holds: a syntax error, a
// number beyond the range of a double ("1e400") and every other refusal of the parser come back
// as false, with `detail` saying where: the line and column, the field path ("components[2].mass")
// when the mistake sits inside a value, and what is wrong. The caller puts the file name in front.
bool parseJsonText(std::string_view text, Json& out, std::string& detail);

}  // namespace rb
