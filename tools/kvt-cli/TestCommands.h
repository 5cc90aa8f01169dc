// The "Test" command group that kvt-cli registers to make the command language visible.
#pragma once

// Registers Test.Int, Test.Float, Test.Bool, Test.Text, Test.ShowInt, Test.ShowFloat,
// Test.ShowBool, Test.ShowString and Test.Pair in the command tree.
void RegisterTestCommands();
