// The active list of the column scan: the entries that start at the scanned
// column join it in depth order (walls by scale and the world's wall-order
// test, things among them by depth), with copies for stacked regions, and
// take their place in the view's drawing order.
#pragma once

// Inserts the entries of the scanned column's start list into the active list.
void sw_column_sort();
