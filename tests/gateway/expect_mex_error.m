function expect_mex_error(gateway, message, varargin)
  % EXPECT_MEX_ERROR  Calls the gateway function with the arguments and fails unless it raises an
  % error whose message is message (Octave puts the function's name in front of a MEX error;
  % MATLAB does not).
  try
    feval(gateway, varargin{:});
  catch err
    got = regexprep(err.message, ["^" gateway ": "], "");
    if !strcmp(got, message)
      error("expected error \"%s\", got \"%s\"", message, err.message);
    end
    return;
  end
  error("expected error \"%s\", got none", message);
end
