// The file form of a scene: JSON whose keys are the field names of Scene.h. Integers may be
// written as numbers or as "0x..." strings; unknown keys are errors, so a typo never passes
// silently.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "winsim/sim/Scene.h"

namespace winsim {

// Thrown for an unreadable or malformed scene; what() names the file and the problem.
class SceneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Scene LoadSceneFile(const std::filesystem::path& path);
// `origin` names the text in error messages.
Scene ParseScene(const std::string& jsonText, const std::string& origin);

}  // namespace winsim
