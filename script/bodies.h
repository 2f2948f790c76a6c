// Body parsers of the TEXTURE, WALL, THING, ACTOR, REGION, PALETTE, VIEW and
// SKILL blocks, each reading one statement of the block into the record its
// header made current, and the end handlers that finish those records.
// Results: 1 done, -1 after a report, -3 dropped without the leftover check
// (no current record), 0 for the parse loop to report (SKILL without a skill).
#pragma once
#include <cstdint>

struct Bitmap;
struct Panel;
struct PanelRef;
struct RegionDef;
struct ScriptAction;
struct ScreenObject;
struct View;

// The RegionDef of the open REGION block (the header sets it; null when it failed).
extern RegionDef* obj_current_region_def;

// TEXTURE body for obj_current_texture (-3 without one).
int qsc_parse_texture_property();
// WALL, THING and ACTOR body for obj_current_object, by the block's kind; -1
// without a report when there is no definition object.
int qsc_object_body_handler();
int qsc_parse_object_property();
// The current actor becomes the player actor of network node n (0..3) and
// INVISIBLE; on the local node it places the player. 1, or -1 after a report
// when the node has another player actor.
int qsc_set_player_node(int node);
// The object flag bits that FLAGS statements of the open WALL, THING or ACTOR
// block named (the header clears it).
extern uint32_t qsc_object_flags_named;

int qsc_parse_region_property();
int qsc_parse_palette_property();
int qsc_parse_view_property();
int qsc_parse_skill_property();

// The slot takes the action named by the next token; 1 (-1 when none is given).
int qsc_read_action_ref(ScriptAction** slot);

// PANEL, TEXT and OVERLAY bodies fill the block's working record: 1 done,
// -1 error, -2 out of memory.
int qsc_parse_panel_property();
int qsc_parse_text_property();
int qsc_parse_overlay_property();
// The next token: NULL gives 0 and none; a BMAP name 1 and the BMAP; else -1 (reported).
int qsc_read_bmap_or_null(Bitmap** out);
// An element's binding to a number, a skill or NAME.FIELD: 0, or -1 after a report.
int qsc_resolve_ref(PanelRef* out, const char* text);
// The panel's size (and element box offset): from its PAN_MAP, else from its
// buttons, sliders and mouse texts when it has a button.
void qsc_panel_bounds(Panel* panel);

// Block end handlers, run at the "}" of their block.
void qsc_end_texture();
void qsc_end_panel();
void qsc_end_overlay();
void qsc_end_text();
void qsc_end_object();
void qsc_end_region();
void qsc_end_view();
// Takes the record out of the list when it is there and inserts it after the
// last record whose LAYER is not greater than its own.
void qsc_place_by_layer(ScreenObject** head, ScreenObject* record);
void qsc_place_by_layer(View** head, View* record);
