#include "capture/ICapture.h"

// Defined here so that the interface's type information lives in one library.
ICapture::~ICapture() = default;
