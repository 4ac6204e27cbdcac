#pragma once

// Whether Windows.Graphics.Capture can be used here: its session type is present and reports
// itself supported. False on systems and builds without the capture projection (mingw has no
// C++/WinRT). Any error raised while asking counts as no.
bool IsWgcSupported();
