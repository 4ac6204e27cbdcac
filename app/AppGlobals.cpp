/*
 * Defines the one shared settings instance that the header declares.
 */
#include "app/AppGlobals.h"

AppGlobals gApp;
