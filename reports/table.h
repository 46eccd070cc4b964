// SPDX-License-Identifier: MIT
// The data table panel (panel 14).
#pragma once

// Fills the data table with the shown points. `channel`: 0 CH1, 1 CH2, 2 both.
void DataTable(int channel);

// Data table close button.
int CloseTable(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
// Data table menu bar (item 4 closes the panel).
void Datamenu(int menuBar, int menuItem, void* callbackData, int panel);
