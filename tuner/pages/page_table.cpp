// The pages of Zestaro, by index: the entry points of the page model
// (LayoutPage, InitPageItems, InitPageContent, PaintPage, HandleStylus,
// HandleKey) dispatch through this table to the page on screen.
#include "pages/page.h"

const PageDescription* const PageTable[PAGE_COUNT] = {
    &MainMenuPage, // PAGE_MAIN
    &TasksPage,    // PAGE_TASKS
    &MemoryPage,   // PAGE_MEMORY
    &DisplayPage,  // PAGE_DISPLAY
    &StoragePage,  // PAGE_STORAGE
    &ExtrasPage,   // PAGE_EXTRAS
    &BenchmarkPage // PAGE_BENCHMARK
};
