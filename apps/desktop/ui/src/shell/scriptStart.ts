// Imported first by the entry, so it runs before any other module of the page's script: the start-up
// benchmark reads this mark to tell the script's fetch and parse from its run.
performance.mark("kestrune:script-running");
