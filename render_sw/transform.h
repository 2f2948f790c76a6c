// The vertex transform of a view: every map vertex into view space from the
// camera, with the cut-off of the camera region's clip distance.
#pragma once

struct Vertex;

// Every vertex in view space from the camera (each view transforms them all).
void sw_transform_vertices(Vertex* head);
void sw_transform_vertex(Vertex* vertex);
