/* A plug-in for the tests, built in several forms: with TEST_PLUGIN_NAME it announces that name, without it stays
 * silent; with TEST_PLUGIN_EARLY_FINISH it reports its end from inside its start; with TEST_PLUGIN_THREAD_FINISH a
 * thread of its own reports the end while start waits for that thread; with TEST_PLUGIN_VERSION 1 it says it was built
 * against the first host table. The test_plugin_* functions let a test reach the loaded copy (dlopen with
 * RTLD_NOLOAD). */
#include "app/PluginInterface.h"

#include <pthread.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static const LumoraHost* g_host;
static uint64_t g_token;
static int32_t g_slices = -1;
static int32_t g_record_size = -1;
static int g_starts;

EXPORT int32_t lumora_plugin_probe(const LumoraHost* host)
{
#ifdef TEST_PLUGIN_NAME
    if (LUMORA_HOST_HAS(host, announce) && host->version >= 1) {
        const char* text = TEST_PLUGIN_NAME;
        uint16_t name[64];
        int32_t n = 0;
        while (text[n] && n < 64) {
            name[n] = (uint16_t)(unsigned char)text[n];
            ++n;
        }
        host->announce(host, name, n);
    }
#else
    (void)host;
#endif
#ifdef TEST_PLUGIN_VERSION
    return TEST_PLUGIN_VERSION;
#else
    return LUMORA_INTERFACE_VERSION;
#endif
}

#ifdef TEST_PLUGIN_THREAD_FINISH
static void* FinishFromThread(void* unused)
{
    (void)unused;
    g_host->finished(g_host, g_token);
    return NULL;
}
#endif

EXPORT void lumora_plugin_start(const LumoraHost* host, uint64_t token)
{
    g_host = host;
    g_token = token;
    ++g_starts;
    if (LUMORA_HOST_HAS(host, get_study_record)) {
        LumoraStudyRecord record;
        memset(&record, 0xAB, sizeof record);
        host->get_study_record(host, &record, (uint32_t)sizeof record);
        g_slices = record.slices;
        g_record_size = (int32_t)record.size;
    }
#ifdef TEST_PLUGIN_EARLY_FINISH
    if (LUMORA_HOST_HAS(host, finished))
        host->finished(host, token);
#endif
#ifdef TEST_PLUGIN_THREAD_FINISH
    pthread_t thread;
    if (pthread_create(&thread, NULL, FinishFromThread, NULL) == 0)
        pthread_join(thread, NULL);
#endif
}

EXPORT int test_plugin_finish(void)
{
    if (!g_host || !LUMORA_HOST_HAS(g_host, finished))
        return 0;
    g_host->finished(g_host, g_token);
    return 1;
}

/* A picture by image key through the version 2 member; -1 when the host has none. */
EXPORT int64_t test_plugin_render(const char* key, int32_t* width, int32_t* height, uint8_t* pixels,
                                  uint64_t capacity)
{
    if (!g_host || !LUMORA_HOST_HAS(g_host, render_key) || g_host->version < 2)
        return -1;
    return g_host->render_key(g_host, key, width, height, pixels, capacity);
}

EXPORT int32_t test_plugin_slices(void) { return g_slices; }
EXPORT int32_t test_plugin_record_size(void) { return g_record_size; }
EXPORT int test_plugin_starts(void) { return g_starts; }
