#pragma once

#include "platform/core/image.h"

namespace rb {

// The UI's own pictures, drawn in code from distance functions so they are crisp at any size
// and need no files: white shapes with smooth edges in the alpha channel, tinted when drawn.
//   ui/white          a plain square
//   ui/rounded        a rounded square for nine-slice panels and buttons (border 24)
//   ui/rounded-line   its outline, for framed buttons (border 24)
//   ui/shadow         a soft rounded shadow (border 32)
//   ui/circle         a disc
//   ui/ring           a circle outline
//   ui/arrow-left, ui/arrow-right   chevrons for page buttons
//   ui/sound-on, ui/sound-off       speaker icons for the sound toggle
//   ui/check          a tick mark
void addBuiltinUiImages(ImageStore& images);

}  // namespace rb
