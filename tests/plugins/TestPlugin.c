/* A plug-in for the tests, built in several forms: with TEST_PLUGIN_NAME it announces that name, without it stays
 * silent; with TEST_PLUGIN_EARLY_FINISH it reports its end from inside its start; with TEST_PLUGIN_THREAD_FINISH a
 * thread of its own reports the end while start waits for that thread. The test_plugin_* functions let a test reach
 * the loaded copy (dlopen with RTLD_NOLOAD). */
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
    return LUMORA_INTERFACE_VERSION;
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

EXPORT int32_t test_plugin_slices(void) { return g_slices; }
EXPORT int32_t test_plugin_record_size(void) { return g_record_size; }
EXPORT int test_plugin_starts(void) { return g_starts; }
