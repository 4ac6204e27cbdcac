// A library that loads but is not the agent: it lacks CreateWendleAgent, as a damaged or foreign
// "client_extension_v2.dll" would. The crash-reporter tests put it in the agent's place.
extern "C" int NotAnAgent() { return 0; }
