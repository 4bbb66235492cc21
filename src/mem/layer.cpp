// placeholder: the mem layer's sources arrive here
