#pragma once

// Switches OpenGL line smoothing around circles and dial tracks. Only called
// while a frame draws, so the canvas's GL context is current.
void setLineSmoothing(bool on);
