// SPDX-License-Identifier: MIT
// The data table panel (panel 14): the fetched points as voltage and time
// rows, and its report file.
#pragma once

// Fills the data table with the shown points. `channel`: 0 CH1, 1 CH2, 2 both
// (CH1 first); any other value does nothing.
void DataTable(int channel);

// Writes one row of the CH1 table (channel 0) or the CH2 table (any other
// channel). While that channel has more than 250 points, a new row is first
// inserted at `row`, so that the rows held before move down.
void AddResultToTable(int row, double voltage, const char* voltageUnit, double time,
                      const char* timeUnit, int channel);

// Saves both tables as the data-table report ("*.xls"): per channel of the
// last transfer a title block, a header block and one block per row.
void Table_save();

// Channel ring: lays the panel out for the chosen channels and fills them.
int DataCH_select(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
// Data table close button.
int CloseTable(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
// Data table menu bar (item 3 saves the report, item 4 closes the panel).
void Datamenu(int menuBar, int menuItem, void* callbackData, int panel);
