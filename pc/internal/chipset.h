// How the devices of pc/ reach each other: the sound card asks the DMA controller for
// transfers and drives its interrupt line into the interrupt controllers.  Programs use
// the public headers of pc/ only.
#pragma once

#include "pc/internal/dma_controller.h"
#include "pc/internal/interrupt_controllers.h"
#include "pc/internal/sound_card.h"
