/*
 * emffilter_codes.h - every numeric code that crosses the module's edge.
 *
 * Results, abort codes, host routine ids, graphic command (GOP_) and
 * attribute (GAT_) codes, the codes of the other host routines, and the
 * EMF record types the module knows.  Shared by the module, the reference
 * host and the tests: nothing here is defined anywhere else.
 */
#ifndef EMFFILTER_CODES_H
#define EMFFILTER_CODES_H

/* Results of the stream entry points. */
#define EMF_OK 0u
#define ERR_BAD_DATA 9u   /* the input is not an enhanced metafile */
#define ERR_NO_MEMORY 13u /* memory ran out */

/* Codes passed to SOAbort. */
#define ABORT_BAD_DATA 9u          /* malformed data or end of input */
#define ABORT_NO_MEMORY 30u        /* a table cannot grow */
#define ABORT_READ_NO_MEMORY 461u  /* a record's work buffer cannot be had */

/* Host option read through UTGetGlobalOption: input buffer size in KiB. */
#define OPTION_INPUT_BUFFER_KB 112u
#define EMF_DEFAULT_BUFFER_KB 2u

/* HostFile getInfo item: "this file supports the 64-bit slots". */
#define FILE_INFO_64BIT 24u

/* Sizes fixed by the binary interface. */
#define EMF_ROUTINE_TABLE_SLOTS 36
#define EMF_SNAPSHOT_SIZE 252u
#define EMF_INSTANCE_DATA_SIZE 2808u /* reported by VwGetInfo item 2 */
#define EMF_HOST_ROUTINE_MAX 150
#define EMF_HOST_ROUTINE_SLOTS 148 /* ids 1..150 less 119 and 120 */
#define EMF_FILE_TYPE_ID 1564u
#define EMF_FILE_INFO_MIN_SIZE 50u

/* Host routine ids (VwSetSoRtn). */
#define SO_PUT_CHAR 1
#define SO_PUT_SPECIAL_CHAR 2
#define SO_SIGNAL_BREAK 5
#define SO_SET_SECTION_KIND 18
#define SO_ABORT 20
#define SO_PALETTE_BEGIN 27
#define SO_PALETTE_ENTRY 28
#define SO_PALETTE_END 29
#define SO_SET_FONT_FACE 32
#define SO_SET_GRAPHIC_HEADER 37
#define SO_EMIT_GRAPHIC 38
#define SO_EMIT_GRAPHIC_ATTR 39
#define SO_SET_EMBEDDED_SOURCE 44
#define SO_SET_EMBEDDED_IMAGE 45
#define SO_BEGIN_EMBEDDED_OBJECT 49
#define SO_END_EMBEDDED_OBJECT 50
#define SO_PLACE_EMBEDDED_OBJECT 75
#define SO_SET_CHAR_SET 90
#define SO_CREATE_BITMAP 91
#define SO_PUT_TAGGED_RECORDS 92
#define SO_INIT_IMAGE_EXTRA 96
#define SO_PUT_TAGGED_VALUES 99
#define SO_SET_TEXT_PROPERTY 141
#define SO_PUT_SPECIAL_REF 147
#define SO_END_SPECIAL_REF 148

/* SOSignalBreak kinds. */
#define BREAK_END_OF_FILE 2u
#define BREAK_RECORD 10u

/* SOSetSectionKind: the one section kind this module declares. */
#define SECTION_KIND_VECTOR 6u

/* Graphic commands (SOEmitGraphic). */
#define GOP_STOCK_PEN 0x101u /* the value of GAT_PEN, sent as a command */
#define GOP_TRANSFORM 0x109u
#define GOP_ARC 0x300u
#define GOP_CHORD 0x301u
#define GOP_ELLIPSE 0x303u
#define GOP_FLOOD_FILL 0x304u
#define GOP_LINE 0x305u
#define GOP_PIE 0x306u
#define GOP_POLY_BEGIN 0x307u
#define GOP_POLY_END 0x308u
#define GOP_RECTANGLE 0x309u
#define GOP_PATH_BEGIN 0x30Au
#define GOP_PATH_END 0x30Bu
#define GOP_CLOSE_FIGURE 0x30Cu
#define GOP_PATH_DRAW 0x30Du
#define GOP_ROUND_RECT 0x310u
#define GOP_PIXEL 0x311u
#define GOP_TEXT_ORIGIN 0x312u
#define GOP_POLY_POINTS 0x313u
#define GOP_ANGLE_ARC 0x314u
#define GOP_MOVE_TO 0x317u
#define GOP_LINE_TO 0x318u
#define GOP_ARC_CLOCKWISE 0x31Fu
#define GOP_ANGLE_ARC_CLOCKWISE 0x320u
#define GOP_ROTATION_BEGIN 0x324u
#define GOP_ROTATION_END 0x325u
#define GOP_TEXT_BEGIN 0x400u
#define GOP_TEXT_END 0x401u

/* Graphic attributes (SOEmitGraphicAttr). */
#define GAT_PEN 0x101u
#define GAT_BRUSH 0x102u
#define GAT_POLY_FILL_MODE 0x103u
#define GAT_ROP2 0x105u
#define GAT_TEXT_COLOR 0x106u
#define GAT_BK_MODE 0x107u
#define GAT_BK_COLOR 0x108u
#define GAT_CLIP_PATH 0x10Au
#define GAT_SECTION_START 0x10Bu
#define GAT_BRUSH_ORIGIN 0x10Fu
#define GAT_PEN_GEOMETRY 0x110u
#define GAT_PEN_DASHES 0x111u
#define GAT_MITER_LIMIT 0x112u
#define GAT_CURRENT_POSITION 0x317u

/* SOPutSpecialChar kinds. */
#define SOCHAR_TAB 1u
#define SOCHAR_LINE_BREAK 5u
#define SOCHAR_GROUP_END 14u

/* SOSetTextProperty. */
#define SOTEXT_ATTRIBUTE 8u
#define SOTEXT_HEIGHT 9u
#define SOATTR_BOLD 2u
#define SOATTR_ITALIC 3u
#define SOATTR_UNDERLINE 4u
#define SOATTR_STRIKEOUT 12u

/* Tags of SOPutTaggedValues and SOPutTaggedRecords. */
#define SOTAG_CHAR_ADVANCE 0x3Eu
#define SOTAG_GRADIENT_BEGIN 0xB2u
#define SOTAG_GRADIENT_STOP 0xB3u
#define SOTAG_GRADIENT_END 0xB4u

/* Embedded object kinds and special references. */
#define SOOBJ_IMAGE 0xA0090000u
#define SOOBJ_PATTERN 0xA0150000u
#define SOSPECIAL_DIB 0x100u

/* EMF record types. */
#define EMR_HEADER 1u
#define EMR_POLYBEZIER 2u
#define EMR_POLYGON 3u
#define EMR_POLYLINE 4u
#define EMR_POLYBEZIERTO 5u
#define EMR_POLYLINETO 6u
#define EMR_POLYPOLYLINE 7u
#define EMR_POLYPOLYGON 8u
#define EMR_SETWINDOWEXTEX 9u
#define EMR_SETWINDOWORGEX 10u
#define EMR_SETVIEWPORTEXTEX 11u
#define EMR_SETVIEWPORTORGEX 12u
#define EMR_SETBRUSHORGEX 13u
#define EMR_EOF 14u
#define EMR_SETPIXELV 15u
#define EMR_SETMAPPERFLAGS 16u
#define EMR_SETMAPMODE 17u
#define EMR_SETBKMODE 18u
#define EMR_SETPOLYFILLMODE 19u
#define EMR_SETROP2 20u
#define EMR_SETSTRETCHBLTMODE 21u
#define EMR_SETTEXTALIGN 22u
#define EMR_SETCOLORADJUSTMENT 23u
#define EMR_SETTEXTCOLOR 24u
#define EMR_SETBKCOLOR 25u
#define EMR_OFFSETCLIPRGN 26u
#define EMR_MOVETOEX 27u
#define EMR_SETMETARGN 28u
#define EMR_EXCLUDECLIPRECT 29u
#define EMR_INTERSECTCLIPRECT 30u
#define EMR_SCALEVIEWPORTEXTEX 31u
#define EMR_SCALEWINDOWEXTEX 32u
#define EMR_SAVEDC 33u
#define EMR_RESTOREDC 34u
#define EMR_SETWORLDTRANSFORM 35u
#define EMR_MODIFYWORLDTRANSFORM 36u
#define EMR_SELECTOBJECT 37u
#define EMR_CREATEPEN 38u
#define EMR_CREATEBRUSHINDIRECT 39u
#define EMR_DELETEOBJECT 40u
#define EMR_ANGLEARC 41u
#define EMR_ELLIPSE 42u
#define EMR_RECTANGLE 43u
#define EMR_ROUNDRECT 44u
#define EMR_ARC 45u
#define EMR_CHORD 46u
#define EMR_PIE 47u
#define EMR_SELECTPALETTE 48u
#define EMR_CREATEPALETTE 49u
#define EMR_SETPALETTEENTRIES 50u
#define EMR_RESIZEPALETTE 51u
#define EMR_REALIZEPALETTE 52u
#define EMR_EXTFLOODFILL 53u
#define EMR_LINETO 54u
#define EMR_ARCTO 55u
#define EMR_POLYDRAW 56u
#define EMR_SETARCDIRECTION 57u
#define EMR_SETMITERLIMIT 58u
#define EMR_BEGINPATH 59u
#define EMR_ENDPATH 60u
#define EMR_CLOSEFIGURE 61u
#define EMR_FILLPATH 62u
#define EMR_STROKEANDFILLPATH 63u
#define EMR_STROKEPATH 64u
#define EMR_FLATTENPATH 65u
#define EMR_WIDENPATH 66u
#define EMR_SELECTCLIPPATH 67u
#define EMR_ABORTPATH 68u
#define EMR_GDICOMMENT 70u
#define EMR_FILLRGN 71u
#define EMR_FRAMERGN 72u
#define EMR_INVERTRGN 73u
#define EMR_PAINTRGN 74u
#define EMR_EXTSELECTCLIPRGN 75u
#define EMR_BITBLT 76u
#define EMR_STRETCHBLT 77u
#define EMR_MASKBLT 78u
#define EMR_PLGBLT 79u
#define EMR_SETDIBITSTODEVICE 80u
#define EMR_STRETCHDIBITS 81u
#define EMR_EXTCREATEFONTINDIRECTW 82u
#define EMR_EXTTEXTOUTA 83u
#define EMR_EXTTEXTOUTW 84u
#define EMR_POLYBEZIER16 85u
#define EMR_POLYGON16 86u
#define EMR_POLYLINE16 87u
#define EMR_POLYBEZIERTO16 88u
#define EMR_POLYLINETO16 89u
#define EMR_POLYPOLYLINE16 90u
#define EMR_POLYPOLYGON16 91u
#define EMR_POLYDRAW16 92u
#define EMR_CREATEMONOBRUSH 93u
#define EMR_CREATEDIBPATTERNBRUSHPT 94u
#define EMR_EXTCREATEPEN 95u
#define EMR_POLYTEXTOUTA 96u
#define EMR_POLYTEXTOUTW 97u
#define EMR_SETICMMODE 98u
#define EMR_CREATECOLORSPACE 99u
#define EMR_SETCOLORSPACE 100u
#define EMR_DELETECOLORSPACE 101u
#define EMR_GLSRECORD 102u
#define EMR_GLSBOUNDEDRECORD 103u
#define EMR_PIXELFORMAT 104u
#define EMR_DRAWESCAPE 105u
#define EMR_EXTESCAPE 106u
#define EMR_SMALLTEXTOUT 108u
#define EMR_FORCEUFIMAPPING 109u
#define EMR_NAMEDESCAPE 110u
#define EMR_COLORCORRECTPALETTE 111u
#define EMR_SETICMPROFILEA 112u
#define EMR_SETICMPROFILEW 113u
#define EMR_ALPHABLEND 114u
#define EMR_SETLAYOUT 115u
#define EMR_TRANSPARENTBLT 116u
#define EMR_GRADIENTFILL 118u
#define EMR_SETLINKEDUFIS 119u
#define EMR_SETTEXTJUSTIFICATION 120u
#define EMR_COLORMATCHTOTARGETW 121u
#define EMR_CREATECOLORSPACEW 122u
#define EMR_MAX_TYPE 120u /* types above this are refused */

/* Stock objects: EMR_SELECTOBJECT handle STOCK_OBJECT + index. */
#define STOCK_OBJECT 0x80000000u
#define WHITE_BRUSH 0u
#define NULL_BRUSH 5u
#define WHITE_PEN 6u
#define BLACK_PEN 7u
#define NULL_PEN 8u

/* The EMF header signature, the bytes " EMF". */
#define EMF_SIGNATURE 0x464D4520u

#endif /* EMFFILTER_CODES_H */
