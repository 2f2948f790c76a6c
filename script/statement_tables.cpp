// The two statement tables of the parse loop.
#include "script/action.h"
#include "script/blocks.h"
#include "script/parser.h"
#include "script/resources.h"


// Maps the keywords of the script language to the functions that handle them; words that share a
// handler share a row. The simple statements stand in this table and the statements with begin
// handlers in the second. Each table ends in a null row, which is why its array is one longer than
// its row count.
const StatementHandler qsc_simple_statement_table[QSC_SIMPLE_ROWS + 1] = {
    {qsc_handle_bmap, "BMAP"},
    {qsc_handle_sound, "SOUND, MUSIC, MIDI_PITCH"},
    {qsc_handle_layers, "LAYERS, OVLY, MSPRITE, BACKDROP"},
    {qsc_handle_panels, "PANELS, DISPLAY_PANEL"},
    {qsc_handle_string, "STRING"},
    {qsc_handle_font, "FONT"},
    {qsc_handle_each, "EACH_SEC, EACH_TICK"},
    {qsc_handle_sense, "ASPECT, KEY_SENSE, MOUSE_SENSE, JOY_SENSE, FLAGS"},
    {qsc_handle_flic, "FLIC"},
    {qsc_handle_model, "MODEL"},
    {qsc_handle_messages, "MESSAGES, TEXTS"},
    {qsc_handle_event, "IF_LOAD"},
    {nullptr, nullptr},
};

// ACTION and RULES share a handler, which compares the keyword again to tell them apart.
const StatementHandler qsc_block_statement_table[QSC_BLOCK_ROWS + 1] = {
    {qsc_begin_skill, "SKILL"},
    {qsc_begin_object, "WALL, ACTOR, THING"},
    {qsc_begin_region, "REGION"},
    {qsc_begin_action, "ACTION, RULES"},
    {qsc_begin_texture, "TEXTURE"},
    {qsc_begin_palette, "PALETTE"},
    {qsc_begin_panel, "PANEL"},
    {qsc_begin_overlay, "OVERLAY"},
    {qsc_begin_text, "TEXT"},
    {qsc_begin_synonym, "SYNONYM"},
    {qsc_begin_database, "DATABASE, DATAVIEW"},
    {qsc_begin_view, "VIEW"},
    {qsc_begin_window, "WINDOW"},
    {nullptr, nullptr},
};
