function varargout = TorvaneRun(varargin)
  % TORVANERUN  Run a settings file with a tool of its own: what a loop over trials calls.
  %
  %   TorvaneRun(settingsFile)
  %   TorvaneRun(settingsFile, debugLevel)
  %   TorvaneRun(settingsFile, debugLevel, 'strict')
  %   status = TorvaneRun(...)
  %   [status, warnings] = TorvaneRun(...)
  %   [status, warnings, files] = TorvaneRun(...)
  %
  %   Runs the settings file, an analyze tool's (an AnalyzeToolQar element) or a lab's inverse
  %   dynamics settings file (an InverseDynamicsTool element), exactly as the torvane command
  %   runs it: every call reads the file it names and builds a tool of its own, relative file
  %   names in the settings are taken from the settings file's folder (wherever Octave or MATLAB
  %   stands), and the run ends in one summary line (rows, time range, files written, residuals
  %   of a free root joint). The tool that Pelmix keeps is not touched.
  %
  %   status is 0 when the run finished and -1 when it failed; the error has then been printed,
  %   and the call itself raises no error (only wrong inputs do). warnings is a cell array of the
  %   run's warning lines ("WARNING: " included; those before the error when it failed), files a
  %   cell array of the result files the run wrote, full paths.
  %
  %   With 'strict' the run fails at its first warning, once the warning is printed: status -1,
  %   and nothing of the run is written, so the results of an earlier run stay as they were. A
  %   run without warnings is not affected.
  %
  %   debugLevel (a number, truncated toward zero; default 1) chooses what is printed:
  %     0  warnings and errors, and the run's two flag lines
  %     1  progress: the files loaded, filtering, the time range run
  %     2  also the result tag of the inverse dynamics analysis
  %     3  also intermediate tables (.sto) written into the settings file's folder
  %     4  also traces of counts, indexes and column labels
  %
  %   A loop over trials:
  %
  %       trials = {'trial01.xml', 'trial02.xml', 'trial03.xml'};
  %       warned = cell(1, numel(trials));
  %       for k = 1:numel(trials)
  %         [status(k), warned{k}] = TorvaneRun(trials{k}, 0);
  %       end
  %       failed = trials(status ~= 0)
  %       doubtful = trials(~cellfun(@isempty, warned))
  %
  %   Read the result tables with readTorvaneTable.
  %
  %   See also Pelmix, readTorvaneTable.

  % This file holds the help text; the function itself is the MEX module TorvaneRun.mex beside
  % it, which takes precedence when both are on the path. Reaching this body means the module is
  % missing or could not be loaded.
  error('TorvaneRun:notBuilt', ['TorvaneRun: the MEX module TorvaneRun.%s was not found beside %s; ' ...
        'build Torvane with Octave''s mkoctfile (or MATLAB''s mex) and add its folder to the path.'], ...
        mexext(), mfilename('fullpath'));
end
