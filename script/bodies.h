// Body parsers of REGION, PALETTE, VIEW and SKILL blocks: each reads one
// statement of the block and fills the record its header made current.
// Results: 1 done, -1 after a report, -3 dropped without the leftover check
// (no current record), 0 for the parse loop to report (SKILL without a skill).
#pragma once
#include <cstdint>

struct RegionDef;
struct ScriptAction;

// The RegionDef of the open REGION block (the header sets it; null when it failed).
extern RegionDef* obj_current_region_def;

int qsc_parse_region_property();
int qsc_parse_palette_property();
int qsc_parse_view_property();
int qsc_parse_skill_property();

// The slot takes the action named by the next token; 1 (-1 when none is given).
int qsc_read_action_ref(ScriptAction** slot);
