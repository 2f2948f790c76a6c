// Block headers (TEXTURE, WALL, PANEL ... "{") and the binding statements that
// tie actions to events, timers and screen slots.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "script/base/records.h"

struct ScriptAction;
struct ScreenObject;
struct Panel;
struct Overlay;
struct ScreenText;

// Working records that a PANEL, OVERLAY or TEXT body fills.
extern Panel scr_panel_work;
extern Overlay scr_overlay_work;
extern ScreenText scr_text_work;
// The named record of the open PANEL, OVERLAY or TEXT block (null when its definition failed).
extern ScreenObject* qsc_current_screen_object;

// msg_error_count at the start of the last TEXTURE, PANEL, OVERLAY, TEXT or VIEW block.
extern int32_t qsc_block_error_mark;
// KEY_SENSE, MOUSE_SENSE and JOY_SENSE as the statements give them (Fixed).
extern Fixed qsc_key_sense, qsc_mouse_sense, qsc_joy_sense;

// Block headers: 0 not mine, 1 open, -1 after a report (or the definition's error).
int qsc_begin_skill();
int qsc_begin_object();
int qsc_begin_region();
int qsc_begin_texture();
int qsc_begin_palette();
int qsc_begin_panel();
int qsc_begin_overlay();
int qsc_begin_text();
int qsc_begin_synonym();
int qsc_begin_database();
int qsc_begin_view();
int qsc_begin_window();

// Simple statements of the top level.
int qsc_handle_panels();
int qsc_handle_each();
int qsc_handle_sense();
int qsc_handle_messages();
int qsc_handle_event();

// Body of a block whose statements this build does not read yet: each
// statement is passed over.
int qsc_skip_body_statement();
// WINDOW bodies: every statement is dropped.
int qsc_skip_window_statement();

// The action slot an event word (IF_START, IF_F2, IF_LEFT ...) names, or null.
ScriptAction** qsc_find_event_slot(const char* word);
// The value cell a key word (KEY_A, MOUSE_LEFT ...) names, or null.
Fixed* qsc_find_key_cell(const char* word);
