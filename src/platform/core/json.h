#pragma once

#include <nlohmann/json.hpp>

namespace rb {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace rb
