/* The plug-in interface of the viewer: a plain C interface between the viewer and the shared libraries it finds in
 * the "Plugins" folder beside its executable.
 *
 * A plug-in exports two functions (C linkage, default visibility):
 *
 *     int32_t lumora_plugin_probe(const LumoraHost* host);
 *         Called once while the viewer lists its plug-ins. The plug-in announces its menu name through
 *         host->announce and returns the interface version it was built with (LUMORA_INTERFACE_VERSION); a return
 *         of 0 or less, or no name announced, leaves the library out of the list. The library is unloaded again
 *         right after the call: keep no state from it.
 *
 *     void lumora_plugin_start(const LumoraHost* host, uint64_t token);
 *         Called when the user chooses the plug-in from Tools > Plug_ins. `token` names this start; when the
 *         plug-in's work is over it calls host->finished(host, token). It may do so before start returns (the
 *         library is then unloaded right after start returned) or later from any thread (the library is unloaded
 *         at the user's next plug-in command, or when the viewer closes). After finished the plug-in runs no code of
 *         its own: threads it started must have ended, and the calling thread only returns.
 *
 * and optionally
 *
 *     void lumora_plugin_host_closing(const LumoraHost* host, uint64_t token);
 *         Called for a plug-in that still runs when the viewer's main window closes; the library is unloaded after
 *         the call returns.
 *
 * The host table is owned by the viewer and stays valid while the library is loaded. It begins with its size in
 * bytes and its version; later versions only append members. A plug-in uses a member only when the table is long
 * enough to hold it (LUMORA_HOST_HAS) and, for members added later, when the version is high enough. The study
 * record is filled by get_study_record up to the size the caller gives, so a plug-in built against an older record
 * gets the part it knows.
 *
 * Texts are UTF-16 code units, zero-terminated within their arrays. All numbers are in the machine's byte order.
 * Nothing in the record points into the viewer's memory.
 */
#ifndef LUMORA_PLUGIN_INTERFACE_H
#define LUMORA_PLUGIN_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMORA_INTERFACE_VERSION 2
#define LUMORA_TEXT_UNITS 260

/* The loaded study as values. Offsets (bytes):
 *   0 size              uint32  bytes filled by the host
 *   4 slices            int32   number of slices of the volume (0: no volume loaded)
 *   8 multi_frame       int32   1 when the study came from one multi-frame file
 *  12 columns           int32   samples per row (axial Preview width)
 *  16 rows              int32   rows per slice (axial Preview height)
 *  20 smallest_sample   int16
 *  22 largest_sample    int16
 *  24 voxel_size        double  mm
 *  32 column_spacing    double  mm
 *  40 slice_thickness   double  mm
 *  48 panoramic_width   int32
 *  52 panoramic_height  int32
 *  56 frontal_width, frontal_height   int32 each (AP Preview image)
 *  64 axial_width, axial_height       int32 each (CC Preview image)
 *  72 lateral_width, lateral_height   int32 each (RL Preview image)
 *  80 study_folder        uint16[260]
 * 600 patient_name        uint16[260]  as stored in the study
 * 1120 character_set      uint16[260]
 * 1640 acquisition_system uint16[260]
 * 2160 examination_date   uint16[260]
 * 2680 study_text_1, 3200 study_text_2, 3720 study_text_3   uint16[260] each
 * 4240 end (sizeof)
 */
typedef struct LumoraStudyRecord {
    uint32_t size;
    int32_t slices;
    int32_t multi_frame;
    int32_t columns;
    int32_t rows;
    int16_t smallest_sample;
    int16_t largest_sample;
    double voxel_size;
    double column_spacing;
    double slice_thickness;
    int32_t panoramic_width;
    int32_t panoramic_height;
    int32_t frontal_width;
    int32_t frontal_height;
    int32_t axial_width;
    int32_t axial_height;
    int32_t lateral_width;
    int32_t lateral_height;
    uint16_t study_folder[LUMORA_TEXT_UNITS];
    uint16_t patient_name[LUMORA_TEXT_UNITS];
    uint16_t character_set[LUMORA_TEXT_UNITS];
    uint16_t acquisition_system[LUMORA_TEXT_UNITS];
    uint16_t examination_date[LUMORA_TEXT_UNITS];
    uint16_t study_text_1[LUMORA_TEXT_UNITS];
    uint16_t study_text_2[LUMORA_TEXT_UNITS];
    uint16_t study_text_3[LUMORA_TEXT_UNITS];
} LumoraStudyRecord;

typedef struct LumoraHost LumoraHost;

/* The host table. Offsets on a 64-bit system: size 0, version 4, host_data 8, announce 16, get_study_record 24,
 * finished 32 (version 1); render_key 40 (version 2); sizeof 48. */
struct LumoraHost {
    uint32_t size;    /* bytes of the table as the host built it */
    uint32_t version; /* the host's interface version */
    void* host_data;  /* the host's own; plug-ins leave it alone */
    /* The plug-in's menu name (length code units, no terminator needed; at most 1023 are kept). Only during probe. */
    void (*announce)(const LumoraHost* host, const uint16_t* name, int32_t length);
    /* Fills `record` with the loaded study, at most `record_size` bytes; returns 1, or 0 when no volume is loaded
     * (the record then holds zeros and its size). */
    int32_t (*get_study_record)(const LumoraHost* host, LumoraStudyRecord* record, uint32_t record_size);
    /* The start named by `token` has ended. Any thread; a token that does not run is ignored. */
    void (*finished)(const LumoraHost* host, uint64_t token);
    /* Version 2. Renders the pane that the image key `key` names (zero-terminated 8-bit text, e.g.
     * "PCY000-00001-00001-1.00"; at most 63 characters are read) and hands over its picture: *width and *height are
     * set, and when `capacity` bytes hold the picture its pixels are copied into `pixels`, rows from the top, 4 bytes
     * per pixel (blue, green, red, 0). Returns the picture's size in bytes (width x height x 4); an empty render (an
     * unknown or closed pane, a bad key) gives 0 with width and height 0 and nothing copied. Call it with `pixels`
     * NULL to learn the size. The render runs on the viewer's user-interface thread: from another thread the call
     * waits for it, so that thread must not be one the user-interface thread waits for. */
    int64_t (*render_key)(const LumoraHost* host, const char* key, int32_t* width, int32_t* height, uint8_t* pixels,
                          uint64_t capacity);
};

/* Whether the host table is long enough to hold `member`. */
#define LUMORA_HOST_HAS(host, member) \
    ((host) != NULL && (host)->size >= offsetof(LumoraHost, member) + sizeof((host)->member))

typedef int32_t (*LumoraPluginProbeFn)(const LumoraHost* host);
typedef void (*LumoraPluginStartFn)(const LumoraHost* host, uint64_t token);
typedef void (*LumoraPluginHostClosingFn)(const LumoraHost* host, uint64_t token);

#define LUMORA_PLUGIN_PROBE_SYMBOL "lumora_plugin_probe"
#define LUMORA_PLUGIN_START_SYMBOL "lumora_plugin_start"
#define LUMORA_PLUGIN_HOST_CLOSING_SYMBOL "lumora_plugin_host_closing"

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_PLUGIN_INTERFACE_H */
