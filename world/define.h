// Definers and finders of the world's named records.
//
// The definers bind a name in the symbol table to a record of their kind,
// creating it or reusing the one already bound, and leave it as the block's
// current record. Results: 0 success, -1 failure (reported), -2 memory ran out.
// A reused record is reset in place during a world reload (WORLD_LOAD_RELOAD)
// and keeps its number, list position and name; outside a reload reuse is an
// error unless the kind allows it (see each definer).
#pragma once
#include <cstdint>
#include <span>

#include "render_sw/palette.h"
#include "world/list_index.h"
#include "world/records/world.h"

// Current records of the block being compiled; null when its definition failed.
extern Region* obj_current_region;
extern Skill* obj_current_skill;
extern Texture* obj_current_texture;
extern Palette* obj_current_palette;
extern View* obj_current_view;       // the named View
extern WorldObject* obj_current_object;
extern Database* obj_current_database;
extern DataView* obj_current_dataview;

// The staging View that a VIEW body fills; the end handler copies it into
// obj_current_view.
extern View obj_view_work;
// During a reload a TEXTURE body fills obj_texture_scratch (obj_current_texture
// then points at it); obj_reload_texture is the texture it will replace.
extern Texture obj_texture_scratch;
extern Texture* obj_reload_texture;
// What a failed WALL, THING or ACTOR header makes current, so that the body
// has somewhere to write.
extern WorldObject obj_scratch_object;

// --- Definers -----------------------------------------------------------------
// REGION: reuse allowed while the region has neither floor nor ceiling texture
// (and while a database row is built). Sets obj_current_region.
int obj_define_region(const char* name);
// The Region of that name, defined when needed; null on failure.
Region* obj_define_region_record(const char* name);
// SKILL: an existing skill is kept unchanged (result 0, with a report that the
// SKILL header disarms); a reload re-initialises it. Sets obj_current_skill.
int obj_define_skill(const char* name);
// TEXTURE: sets obj_current_texture (the scratch texture during a reload).
int obj_define_texture(const char* name);
// PALETTE: every field after the name cleared, also on reload.
int obj_define_palette(const char* name);
// VIEW: sets obj_current_view and readies obj_view_work.
int obj_define_view(const char* name);
// PANEL, OVERLAY, TEXT (kind SCREEN_PANEL, SCREEN_OVERLAY, SCREEN_TEXT). The
// record goes to *cell; the block's staging record takes its number, link, name
// and kind. Reuse is allowed with -V308. -1 without staging, -2 for another kind.
int obj_define_panel(const char* name, int32_t kind, ScreenObject** cell, ScreenObject* staging);
// WALL (kind 2), THING and ACTOR (kind 3): reuse allowed while the object has no
// texture. Sets obj_current_object.
int obj_define_object(const char* name, int32_t kind);
// The definition part of a WALL, THING or ACTOR block header (the script side
// installs the body and end handlers): defines the object, gives a new one the
// default region and its vertices, and sets its kind flags. A failed definition
// leaves obj_scratch_object current and gives -1.
int obj_define_object_block(const char* name, int32_t kind, bool actor);
// DATABASE: numbered by the database counter; field separator ",".
int obj_define_database(const char* name);
// DATAVIEW.
int obj_define_dataview(const char* name);

// --- Regions ------------------------------------------------------------------
// The RegionDef of the name (without regard to case), reused (cleared) or
// created, CLIP_DIST from the current default. Null when memory ran out, or
// with a report for a name whose earlier definition gave it a floor or ceiling
// texture (outside a world reload).
RegionDef* obj_region_def_get(const char* name);
// Resets the region and gives it the definition's values and textures. A map
// region part keeps its map heights; a region made after the map takes the
// definition's. Nothing when either is null.
void obj_region_apply_def(const RegionDef* def, Region* region);
// Applies the definition to every region of its name (without regard to case).
void obj_region_apply_def_to_all(const RegionDef* def);
// A new Region at the head of world_regions (*out, may be null). 0; -1 when its
// index is above 19999 (reported; the region stays in the list, outside the
// table); -2 when memory ran out (nothing linked).
int obj_region_new(Region** out);
// The region of that index; null outside 0..19999.
Region* obj_region_by_index(int32_t index);
// Clears the index table, world_first_region and the previous player region.
void obj_region_table_clear();
// Clears the region back to a fresh one, keeping index, link, name, FLOOR_HGT,
// CEIL_HGT and the parts ring. -1 for a null region, else 0.
int obj_region_reset(Region* region);
// A map REGION statement: a new part of the named region, linked into the
// ring of parts of that name. 0, -1 or -2.
int obj_add_region_part(const char* name);

// --- Vertices and map objects -------------------------------------------------
// A new Vertex at the head of world_vertices (*out, may be null). 0 or -2.
int obj_vertex_new(Vertex** out);
// The vertex numbered index plus the vertex base (the first of that number in
// world_vertices); null with a report when missing. Takes constant time.
Vertex* obj_vertex_by_index(int32_t index);
// To be called after world_vertices changed other than by obj_vertex_new
// (vertices freed, a run of them linked in or taken out), so that the lookup
// above reads the list anew.
void obj_vertex_list_changed();
// A map WorldObject of that name and kind (*out, may be null): 1 named; -1 for
// an empty name (the object stays in the list, unnamed); -2 out of memory;
// otherwise the symbol insertion's result when no symbol results.
int obj_new_object(const char* name, int32_t kind, WorldObject** out);
// The objects of world_objects, and the regions of world_regions, whose names
// may be the name (their name hashes agree: the caller compares the names),
// in list order; valid until the list changes. Records pushed at a list's
// head are found without more ado; after any other change of a list (records
// taken out or linked in elsewhere, renamed, freed) the list's changed
// function must be called before the next lookup.
WorldListIndex<WorldObject>::Named obj_objects_named(const char* name);
void obj_object_list_changed();
WorldListIndex<Region>::Named obj_regions_named(const char* name);
void obj_region_list_changed();
// Inserts the Way so that world_ways stays in descending order of numbers,
// after the existing ways of an equal number.
void obj_insert_way(Way* way);

// --- Finders by number ----------------------------------------------------------
WorldObject* obj_find_object(int32_t number);  // reported when missing
Way* obj_find_way(int32_t number);             // reported when missing
Palette* obj_find_palette(int32_t number);     // reported when missing
ScreenObject* obj_find_panel(int32_t number);  // panels, overlays and texts
Texture* obj_find_texture(int32_t number);
// Kinds 1..3 objects, 4 regions by index, 5 textures, 6, 16, 18 screen objects,
// 14 ways; null for any other kind.
void* obj_find_by_kind(int32_t kind, int32_t number);
// The number by which a reference to an object of that kind is saved: the
// record's number (a region's index) for kinds 1..8, 14, 16 and 18; -1 for a
// null object or another kind.
int32_t obj_ref_number(int32_t kind, const void* object);

// --- Object templates ----------------------------------------------------------
// Keeps the object's parameters (flags to the end), regions and TARGET_X/Y as
// the template of its name: a new one at the head of world_templates, or
// during a world reload (outside a database piece) the existing one of that
// name. Marked temporary while a database piece is built. Null for a null
// object or when memory ran out.
ObjectTemplate* obj_template_store(WorldObject* object);
// The first template of that name (without regard to case), or null.
ObjectTemplate* obj_template_find(const char* name);
// Re-initialises the object and gives it the template's name and parameters,
// keeping its vertices, regions, number, region-list links and interpolation
// state; a thing's ANGLE turns by the definition's ANGLE, a wall's offsets add
// the definition's; then the texture is set. 0; -1 for a null object, or with a
// report for a null template.
int obj_template_apply(WorldObject* object, const ObjectTemplate* t);
int obj_template_apply_by_name(WorldObject* object, const char* name);
// Frees the templates made while a database piece was built.
void obj_template_purge_temporary();
// After a compile: every object without a texture whose name has a template
// receives it (objects made before their definition). The count applied.
int obj_template_apply_pending();

// Frees every dataview and database with what they own; the database counter
// restarts.
void obj_free_databases();
