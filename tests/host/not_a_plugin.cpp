// A loadable module that is not an FFGL plugin: it exports no plugMain.
extern "C" __attribute__((visibility("default"))) int NotAPlugin() { return 42; }
