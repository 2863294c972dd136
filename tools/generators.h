#pragma once

// The build's picture and sound generators as functions, for a program that makes its
// pictures and sounds itself instead of shipping them: the browser's game does, on its first
// start, since generating them costs less than downloading them. Each takes the arguments
// its command line takes (the program name first) and returns its exit code.
int ragboxGenerateArt(int argc, char** argv);
int ragboxGenerateSounds(int argc, char** argv);
