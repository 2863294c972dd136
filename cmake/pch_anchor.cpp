// The one source of ragbox_pch, the target that compiles the shared precompiled headers that
// every library and test runner reuses. It needs a source file to exist; it defines nothing.
