/*
 * Turns GL_LINE_SMOOTH on or off in the current OpenGL context.
 */
#include "LineSmoothing.hpp"

#include <GL/gl.h>

void setLineSmoothing(bool on)
{
    if (on)
        glEnable(GL_LINE_SMOOTH);
    else
        glDisable(GL_LINE_SMOOTH);
}
