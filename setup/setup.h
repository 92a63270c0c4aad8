// The setup program's entry.
#pragma once

void kelmid_main();
