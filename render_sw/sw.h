// The software renderer's set-up and frame.
#pragma once

struct ScreenView;

// Sets the video mode for the screen size and allocates the renderer's pools;
// gives the view that each frame presents, or null.
ScreenView* sw_init(int width, int height);
void sw_render_frame();
// Frees the renderer's per-level pools (the world release).
void sw_release();
// End of the frame's 3D work: clears sw_redraw and the forced redraw.
void sw_end_views();
// Set when the visible set must be recomputed this frame.
extern int sw_redraw;
